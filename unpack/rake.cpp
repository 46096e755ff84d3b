#include "unpack/rake.h"

#include "plugin/cursor.h"
#include "unpack/copy_match.h"
#include "unpack/rake_codes.h"

namespace yafa {

namespace {

// The bit stream, MSB first, in a 64-bit buffer whose top 32 bits are the
// window a token is decided from. Words that the data do not hold read as
// zero bits; `count` tells how many buffered bits are real, so a token whose
// own bits run past the data is caught while the window may look beyond.
class BitStream {
public:
    BitStream(const Reader& in, size_t start, unsigned skip) : in_(in), next_(start) {
        if (in_.Has(next_, 4)) {
            buffer_ = (uint64_t{in_.BE32At(next_)} >> skip << skip) << 32;
            count_ = 32 - skip;
            next_ += 4;
        }
        Refill();
    }

    uint32_t Window() const { return static_cast<uint32_t>(buffer_ >> 32); }
    bool Has(unsigned bits) const { return bits <= count_; }
    void Drop(unsigned bits) {
        buffer_ <<= bits;
        count_ -= bits;
        Refill();
    }

private:
    // Keeps more than 32 real bits buffered while the data have words left.
    void Refill() {
        while (count_ <= 32 && in_.Has(next_, 4)) {
            buffer_ |= uint64_t{in_.BE32At(next_)} << (32 - count_);
            count_ += 32;
            next_ += 4;
        }
    }

    const Reader& in_;
    size_t next_;
    uint64_t buffer_ = 0;
    unsigned count_ = 0;
};

}  // namespace

// The input block bounds the stream, so the packed length adds nothing. A
// chunk whose tokens end above the region's start is accepted: the bytes below
// its output keep what the block held.
bool UnpackRakeChunk(std::span<const uint8_t> data, uint32_t, std::span<uint8_t> out, size_t regionStart,
                     size_t regionLength) {
    if (regionStart > out.size() || regionLength > out.size() - regionStart) return false;
    const size_t regionEnd = regionStart + regionLength;

    const Reader in(data);
    uint16_t skip = 0;
    uint16_t byteEnd = 0;
    if (!in.BE16(0, skip) || !in.BE16(2, byteEnd)) return false;
    if (skip > 32 || byteEnd <= 4 || byteEnd > data.size()) return false;

    Cursor bytes(data, byteEnd);
    BitStream bits(in, (size_t{byteEnd} + 1) & ~size_t{1}, skip);
    Writer writer(out);
    size_t pos = regionEnd;

    // Every token takes one byte below the byte position, which stays above 4.
    while (bytes.pos() > 4) {
        const uint32_t window = bits.Window();
        if ((window & 0x80000000u) == 0) {
            if (!bits.Has(1) || pos == regionStart) return false;
            writer.PutAt(--pos, bytes.TakeBack8Unchecked());
            bits.Drop(1);
            continue;
        }

        const rake::DecodedLength length = rake::DecodeLength(window << 1);
        const uint32_t rest = window << (1 + length.size);
        unsigned used = 1 + length.size;
        size_t offset = 0;
        if ((rest & 0x80000000u) == 0) {
            used += 1;
        } else if ((rest & 0x40000000u) == 0) {
            offset = 256 + (rest >> 27 & 0x7) * 256;
            used += 5;
        } else {
            offset = 2304 + (rest >> 24 & 0x3F) * 256;
            used += 8;
        }
        if (!bits.Has(used)) return false;
        offset += bytes.TakeBack8Unchecked();

        // The copy stays inside the region: below, the write position bounds
        // its length; above, its source must be bytes this chunk has written.
        if (length.length > pos - regionStart || offset >= regionEnd - pos) return false;
        CopyMatchDown(writer.data() + pos - length.length, offset + 1, length.length);
        pos -= length.length;
        bits.Drop(used);
    }
    return true;
}

}  // namespace yafa
