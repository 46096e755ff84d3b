// What a strict reader of the format (yafa check) is told on the way through
// a file: where each part lies and where each stream stopped. Hosts never
// set one; the plug-in asks for it outside its decoders' loops only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "decode/apply_delta_frame.h"
#include "format/xpkf_format.h"
#include "unpack/chunk_decoder.h"

namespace yafa {

class FormatObserver {
public:
    // A chunk header of the header chunks up to and including BODY.
    virtual void OnChunk(int64_t offset, const uint8_t tag[4], uint32_t size) = 0;
    // The frame's place in the BODY (counted from the file's start) and its
    // first got (up to 4) bytes.
    virtual void OnFrame(int32_t frame, uint64_t offset, uint64_t size, std::span<const uint8_t> head) = 0;
    // An XPKF container's header fields, at offset (its "XPKF" tag).
    virtual void OnXpkfHeader(int64_t offset, uint32_t length, const uint8_t packer[4], uint32_t unpacked,
                              uint8_t flags) = 0;
    // A chunk header at offset, of which got bytes were in the file; the
    // end chunk included. For stored chunks, stored: the data bytes read.
    virtual void OnXpkfChunk(int64_t offset, const XpkfChunkHeader& header, size_t got) = 0;
    // What a packed chunk's decoder reported; ok: it decoded.
    virtual void OnChunkDecoded(const ChunkReport& report, bool ok) = 0;
    // An S404 frame's header and the bytes its stream block holds.
    virtual void OnS404(uint32_t unpacked, uint32_t endOffset, size_t input) = 0;
    // Where the words a decoded S404 stream took begin, in its block.
    virtual void OnS404Stream(size_t firstUsed) = 0;
    // Where a delta frame's lists ended.
    virtual void OnDelta(const DeltaReport& report) = 0;
    // The frame's bytes after unpacking, and its pixel values where they
    // were gathered (empty when the frame had no output).
    virtual void OnFrameData(std::span<const uint8_t> frameData, std::span<const uint8_t> values) = 0;

protected:
    ~FormatObserver() = default;
};

}  // namespace yafa
