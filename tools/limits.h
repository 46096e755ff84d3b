// Resource limits of an export (and of yafa create), checked against the file's header before
// anything is decoded: the total pixels it would produce and the memory it
// would hold at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diagnose/file_probe.h"
#include "tools/commands.h"

namespace yafa::tool {

enum class OutputFormat { kPngDirectory, kPng, kWebp, kGif, kScreen };

// "1000", "64K", "2G", "1.5T" (K, M, G, T: powers of 1024); nothing when the
// text is not such an amount or is 0.
std::optional<uint64_t> ParseAmount(const std::string& text);
// The amount as ParseAmount reads it, shortened where that is exact ("2G").
std::string FormatAmount(uint64_t value);

// The bytes a job of frameCount frames is expected to hold at once: the
// plug-in's buffers for one frame, the tool's own copies and the encoder's
// working memory for each encoder thread busy, plus the input when it is
// held in memory.
uint64_t ExpectedMemory(const diagnose::Inspection& look, OutputFormat format, int jobs, uint64_t frameCount,
                        uint64_t inputInMemory);

// A one-line refusal naming the limit and the option that raises it, or
// empty when the export of frameCount frames stays within the limits.
std::string CheckLimits(const diagnose::Inspection& look, uint64_t frameCount, OutputFormat format,
                        const Options& options, uint64_t inputInMemory);

// The bytes yafa create is expected to hold at once: every frame's source
// pixels, colours and packed candidates, what each frame costs besides its
// pixels, and each packing thread's working memory for one frame of the
// largest size.
uint64_t ExpectedCreateMemory(uint64_t totalPixels, uint64_t largestFrame, uint64_t frames, int jobs, bool trueColour);

// A one-line refusal naming the limit and the option that raises it, or
// empty when making frames of width x height (pixels in all, decoded or
// made) stays within options' limits.
std::string CheckCreateLimits(uint64_t frames, uint64_t width, uint64_t height, uint64_t pixels, uint64_t largestFrame,
                              bool trueColour, const CreateOptions& options);

}  // namespace yafa::tool
