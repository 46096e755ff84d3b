// S404 frames: a 16-byte header and one LZ stream decoded from its end.
#pragma once

#include <cstdint>
#include <span>

#include "plugin/allocator.h"
#include "plugin/host_services.h"

namespace yafa {

class FormatObserver;

// Reads an S404 frame from file, positioned just after its "S404" tag;
// frameSize is the frame's whole size in the BODY, tag included. On success
// frameData holds the unpacked bytes and length their count; input holds
// the stream. Both are the caller's working blocks, used again with the
// memory they hold. On failure length is left untouched.
// observer, when not null, is told of the header and the stream's block.
bool UnpackS404(HostFile& file, uint32_t frameSize, Block& frameData, Block& input, uint32_t& length,
                FormatObserver* observer = nullptr);

// Decodes the stream whose trailer lies at endOffset of in, filling all of out.
// firstUsed, when given, receives where the words the stream took begin.
bool DecodeS404(std::span<const uint8_t> in, uint32_t endOffset, std::span<uint8_t> out,
                size_t* firstUsed = nullptr);

}  // namespace yafa
