// yafa thumbnail: the first frame as a small PNG, as desktop thumbnailers
// are called (yafa thumbnail -s %s %i %o).
#pragma once

#include <CLI/CLI.hpp>

#include "tools/commands.h"

namespace yafa::tool {

void DefineThumbnail(CLI::App& app, Options& options);
int RunThumbnail(const Options& options);

}  // namespace yafa::tool
