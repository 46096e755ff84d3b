#include "unpack/xpkf.h"

#include <algorithm>
#include <cstring>

#include "container/format_observer.h"
#include "plugin/cursor.h"
#include "unpack/chunk_decoder.h"
#include "unpack/fast.h"
#include "unpack/nuke.h"
#include "unpack/rake.h"

namespace yafa {
namespace {

// No packer expands a chunk's data more than this: a larger unpacked length
// comes from a damaged header and must not size the output block. It is
// measured against the bytes the file delivers, not the lengths it claims.
constexpr uint64_t kLargestExpansion = 256;
// Frame lengths are counted in signed 32 bits.
constexpr uint64_t kLargestBlock = 0x7FFFFFFFu;
// Stored data is read into the output block in pieces that start here and
// double, so that a damaged length reserves no more than the file backs.
constexpr size_t kFirstStoredStep = size_t{1} << 20;

ReportingChunkDecoder DecoderFor(const uint8_t id[4]) {
    if (std::memcmp(id, "FAST", 4) == 0) return &UnpackFastChunk;
    if (std::memcmp(id, "NUKE", 4) == 0) return &UnpackNukeChunk;
    if (std::memcmp(id, "RAKE", 4) == 0) return &UnpackRakeChunk;
    return nullptr;
}

// Reads up to n bytes into out at position at (at most out's size), growing
// out only as the file delivers. False when the block cannot grow.
bool ReadStored(HostFile& file, Block& out, size_t at, size_t n, size_t& got) {
    got = 0;
    size_t step = std::min(n, kFirstStoredStep);
    while (got < n) {
        if (out.size() < at + got + step && !out.Resize(at + got + step)) return false;
        const size_t read = file.Read(out.span().subspan(at + got, step));
        got += read;
        if (read < step) break;
        step = std::min(n - got, step * 2);
    }
    return true;
}

// One chunk header in a single read: a file that ends before the end chunk
// ends the loop there, whatever the host's ReadByte returns past the end. An
// end chunk needs only its type, since nothing after it is used. Bytes a
// host claims to have read but did not deliver keep a type no chunk has.
bool ReadChunkHeader(HostFile& file, bool longHeaders, XpkfChunkHeader& header, size_t& got) {
    uint8_t bytes[XPKF_CHUNK_HEADER_LONG] = {0xFF};
    const std::span<uint8_t> area(bytes, XpkfChunkHeaderSize(longHeaders));
    got = file.Read(area);
    if (got < area.size() && !(got >= 1 && bytes[0] == XPKF_CHUNK_END)) return false;
    header = ParseXpkfChunkHeader(area, longHeaders);
    return true;
}

}  // namespace

bool UnpackXpkf(HostFile& file, Block& frameData, Block& input, uint32_t& length, FormatObserver* observer) {
    // Only a strict reader asks where the container lies.
    const int64_t tag = observer != nullptr ? file.Tell() - 4 : 0;
    const uint32_t containerLength = file.ReadBE32();
    // A short read leaves zeros, which name no packer.
    uint8_t id[4] = {};
    file.Read(id);
    const uint32_t unpackedTotal = file.ReadBE32();
    if (!file.Skip(16)) return false;
    const uint8_t flags = file.ReadByte();
    if (observer != nullptr) observer->OnXpkfHeader(tag, containerLength, id, unpackedTotal, flags);
    const ReportingChunkDecoder decoder = DecoderFor(id);
    if (decoder == nullptr) return false;
    if (!file.Skip(3)) return false;
    if ((flags & XPKF_FLAG_EXTENDED_HEADER) && !file.Skip(file.ReadBE16())) return false;
    const bool longHeaders = (flags & XPKF_FLAG_LONG_HEADERS) != 0;
    const uint64_t headerBytes = XpkfChunkHeaderSize(longHeaders);

    Block& out = frameData;
    out.Resize(0);
    uint64_t outLength = 0;
    // Every pass must find the file where its own reads left it, which lies
    // at least a chunk header further on: the loop moves forward or ends,
    // whatever the host reports.
    int64_t position = file.Tell();
    for (;;) {
        if (position < 0 || file.Tell() != position) return false;
        XpkfChunkHeader header;
        size_t headerGot = 0;
        const bool read = ReadChunkHeader(file, longHeaders, header, headerGot);
        if (observer != nullptr) observer->OnXpkfChunk(position, header, headerGot);
        if (!read) return false;
        const auto [type, packedLength, unpackedLength] = header;
        if (type == XPKF_CHUNK_END) break;
        if (type != XPKF_CHUNK_STORED && type != XPKF_CHUNK_PACKED) return false;

        const uint64_t dataLength = XpkfChunkDataLength(packedLength);
        const uint64_t blockSize = outLength + unpackedLength + XPKF_OUTPUT_MARGIN;
        if (unpackedLength > kLargestExpansion * dataLength || blockSize > kLargestBlock) return false;

        position += static_cast<int64_t>(headerBytes + dataLength);
        if (type == XPKF_CHUNK_PACKED) {
            Block& in = input;
            if (!ReadBlock(file, static_cast<size_t>(dataLength), in)) return false;
            if (unpackedLength > kLargestExpansion * in.size()) return false;
            // Empty chunks leave the size alone; skipping the call keeps long runs of them cheap.
            if (blockSize != out.size() && !out.Resize(blockSize)) return false;
            ChunkReport report;
            const bool decoded = decoder(in.span(), static_cast<uint32_t>(packedLength), out.span(), outLength,
                                         unpackedLength, observer != nullptr ? &report : nullptr);
            if (observer != nullptr) observer->OnChunkDecoded(report, decoded);
            if (!decoded) return false;
        } else {
            // The data may run into the margin, but no further.
            if (dataLength > unpackedLength + XPKF_OUTPUT_MARGIN) return false;
            const size_t at = static_cast<size_t>(outLength);
            size_t got = 0;
            if (!ReadStored(file, out, at, static_cast<size_t>(dataLength), got)) return false;
            if (unpackedLength > kLargestExpansion * got) return false;
            if (blockSize != out.size() && !out.Resize(blockSize)) return false;
            // Bytes the file did not deliver read as zero, whatever an earlier
            // chunk's decoder left in the margin there.
            if (dataLength > got) std::memset(out.data() + at + got, 0, static_cast<size_t>(dataLength) - got);
        }
        outLength += unpackedLength;
    }
    length = static_cast<uint32_t>(outLength);
    return true;
}

}  // namespace yafa
