// Drives the plug-in's entry points over an in-memory host.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "container/yafa_anim.h"
#include "writer/yafa_writer.h"
#include "support/memory_host.h"
#include "yafa/zvp.h"

namespace yafa::test {

using writer::Bytes;

class PluginFixture {
public:
    explicit PluginFixture(int32_t hostVersion = 10);
    ~PluginFixture();

    // Opens bytes as a file; null when OpenAnim refuses. The handle is closed
    // with the fixture.
    YafaAnim* Open(const Bytes& file, int32_t requestFlags = 0, OpenAnimControl* control = nullptr);
    // LoadFrame as 32-bit pixels (empty when it fails).
    std::vector<uint32_t> LoadRgb(YafaAnim* anim, int32_t frame);
    // LoadFrame with palette indices; palette receives word 8.
    std::vector<uint8_t> LoadIndices(YafaAnim* anim, int32_t frame, const uint32_t** palette = nullptr);
    void Close(YafaAnim* anim);

    MemoryHost host;

private:
    std::vector<YafaAnim*> open_;
    int files_ = 0;
};

// Expected 32-bit pixels: palette colours of one index per pixel.
std::vector<uint32_t> Expand(const std::vector<uint8_t>& indices, const std::vector<uint32_t>& palette);

}  // namespace yafa::test
