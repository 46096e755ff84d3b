// The unpackers written as plainly as the formats read: bits taken one at a
// time, every byte copied on its own, every index compared against its block
// before use. Of the fast decoders' code they share only the list of RAKE
// length codes; they keep the same limits at which a stream is refused, so
// both must give the same verdict and, on success, the same output block.
#include "support/reference_unpack.h"

#include <string>
#include <string_view>

#include "unpack/rake_codes.h"

namespace yafa::test {
namespace {

uint32_t BigEndian(std::span<const uint8_t> in, size_t pos, size_t bytes) {
    uint32_t v = 0;
    for (size_t i = 0; i < bytes; ++i) v = v << 8 | in[pos + i];
    return v;
}

// True when the bytes [pos, pos + n) lie inside a block of the given size.
bool Inside(size_t size, size_t pos, size_t n) { return pos <= size && n <= size - pos; }

}  // namespace

// FAST: literals go up from 0, control and match words come down from the
// packed length; both stay inside [0, packedLength), and they may pass each
// other inside a control word. After every control word the chunk ends once
// the word position is at or below the literal position.
bool ReferenceUnpackFastChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                              size_t regionStart, size_t) {
    if (packedLength < 2 || packedLength > data.size() || regionStart > out.size()) return false;
    const size_t end = packedLength;
    size_t literal = 0;
    size_t word = end;
    size_t pos = regionStart;
    auto takeWord = [&](uint32_t& w) {
        if (word < 2) return false;
        word -= 2;
        w = BigEndian(data, word, 2);
        return true;
    };
    do {
        uint32_t control = 0;
        if (!takeWord(control)) return false;
        for (int flag = 15; flag >= 0; --flag) {
            if ((control >> flag & 1) == 0) {
                if (literal >= end || pos >= out.size()) return false;
                out[pos++] = data[literal++];
                continue;
            }
            uint32_t match = 0;
            if (!takeWord(match)) return false;
            const size_t offset = match >> 4;
            const size_t length = 18 - (match & 15);
            if (offset > pos) return false;
            for (size_t i = 0; i < length; ++i) {
                if (pos >= out.size()) return false;
                out[pos] = out[pos - offset];
                ++pos;
            }
        }
    } while (word > literal);
    return true;
}

namespace {

// The NUKE chunk: words and long words taken up from 0, literal bytes taken
// down from the packed length. Neither side may take a byte the other has.
class NukeChunk {
public:
    explicit NukeChunk(std::span<const uint8_t> chunk) : chunk_(chunk), literals_(chunk.size()) {}

    bool Item(size_t bytes, uint32_t& v) {
        if (literals_ - words_ < bytes) return false;
        v = BigEndian(chunk_, words_, bytes);
        words_ += bytes;
        return true;
    }
    bool Literal(uint8_t& b) {
        if (literals_ == words_) return false;
        b = chunk_[--literals_];
        return true;
    }

private:
    std::span<const uint8_t> chunk_;
    size_t words_ = 0;
    size_t literals_;
};

// One of the three readers of 16-bit words, most significant bit first.
class NukeBits {
public:
    bool Bit(NukeChunk& chunk, uint32_t& bit) {
        if (left_ == 0) {
            if (!chunk.Item(2, word_)) return false;
            left_ = 16;
        }
        --left_;
        bit = word_ >> left_ & 1;
        return true;
    }
    bool Bits(NukeChunk& chunk, unsigned n, uint32_t& v) {
        v = 0;
        for (unsigned i = 0; i < n; ++i) {
            uint32_t bit = 0;
            if (!Bit(chunk, bit)) return false;
            v = v << 1 | bit;
        }
        return true;
    }

private:
    uint32_t word_ = 0;
    unsigned left_ = 0;
};

// The nibble reader: 8 nibbles per long word, lowest first.
class NukeNibbles {
public:
    bool Nibble(NukeChunk& chunk, uint32_t& v) {
        if (left_ == 0) {
            if (!chunk.Item(4, word_)) return false;
            left_ = 8;
        }
        --left_;
        v = word_ & 15;
        word_ >>= 4;
        return true;
    }

private:
    uint32_t word_ = 0;
    unsigned left_ = 0;
};

struct NukeClass {
    unsigned offsetBits;
    size_t offsetBase;
    size_t length;
};

constexpr NukeClass kNukeClasses[16] = {
    {4, 0, 2},     {6, 16, 2},     {8, 80, 2},    {9, 336, 2},     //
    {4, 0, 3},     {7, 16, 3},     {9, 144, 3},   {11, 656, 3},    //
    {13, 2704, 3}, {14, 10896, 3}, {5, 0, 3},     {7, 32, 3},      //
    {9, 160, 3},   {11, 672, 3},   {13, 2720, 3}, {14, 10912, 3},
};

}  // namespace

// NUKE: the chunk ends only when a literal or literal run reaches the
// region's end; bytes past it stay in the block's margin.
bool ReferenceUnpackNukeChunk(std::span<const uint8_t> data, uint32_t packedLength, std::span<uint8_t> out,
                              size_t regionStart, size_t regionLength) {
    if (packedLength > data.size() || regionStart > out.size() || regionLength > out.size() - regionStart)
        return false;
    NukeChunk chunk(data.first(packedLength));
    NukeBits flags, counts, offsets;
    NukeNibbles nibbles;
    const size_t end = regionStart + regionLength;
    size_t pos = regionStart;

    auto literals = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
            uint8_t b = 0;
            if (pos >= out.size() || !chunk.Literal(b)) return false;
            out[pos++] = b;
        }
        return true;
    };
    size_t distance = 0;
    auto copy = [&](size_t n) {
        for (size_t i = 0; i < n; ++i) {
            if (pos >= out.size()) return false;
            out[pos] = out[pos - distance];
            ++pos;
        }
        return true;
    };

    for (;;) {
        uint32_t bit = 0;
        if (!flags.Bit(chunk, bit)) return false;
        if (bit == 0) {
            if (!flags.Bit(chunk, bit)) return false;
            if (bit == 1) {
                if (!literals(1)) return false;
            } else {
                for (uint32_t code = 0; code == 0;) {
                    static constexpr size_t kRun[4] = {3, 4, 3, 2};
                    if (!counts.Bits(chunk, 2, code) || !literals(kRun[code])) return false;
                }
            }
            if (pos >= end) return true;
        }
        uint32_t nibble = 0;
        uint32_t extra = 0;
        if (!nibbles.Nibble(chunk, nibble)) return false;
        const NukeClass& c = kNukeClasses[nibble];
        if (!offsets.Bits(chunk, c.offsetBits, extra)) return false;
        distance = c.offsetBase + extra;
        if (distance > pos || !copy(c.length)) return false;
        if (nibble < 10) continue;
        uint32_t code = 0;
        static constexpr size_t kAdds[4] = {3, 3, 2, 1};
        if (!counts.Bits(chunk, 2, code) || !copy(kAdds[code])) return false;
        for (uint32_t e = 0; code == 0 && e == 0;) {
            if (!nibbles.Nibble(chunk, e) || !copy(e == 0 ? 15 : 16 - e)) return false;
        }
    }
}

namespace {

// The RAKE bit stream: the top 32 - W0 bits of the word at S, then whole
// words. A bit is there only when its whole word lies inside the data.
class RakeBits {
public:
    RakeBits(std::span<const uint8_t> data, size_t start, unsigned skip)
        : data_(data), word_(start), end_(32 - skip) {}

    bool Bit(uint32_t& bit) {
        if (next_ == end_) {
            word_ += 4;
            next_ = 0;
            end_ = 32;
        }
        if (!Inside(data_.size(), word_, 4)) return false;
        bit = BigEndian(data_, word_, 4) >> (31 - next_) & 1;
        ++next_;
        return true;
    }
    bool Bits(unsigned n, uint32_t& v) {
        v = 0;
        for (unsigned i = 0; i < n; ++i) {
            uint32_t bit = 0;
            if (!Bit(bit)) return false;
            v = v << 1 | bit;
        }
        return true;
    }

private:
    std::span<const uint8_t> data_;
    size_t word_;
    unsigned next_ = 0;
    unsigned end_;
};

// Takes bits until they spell one of the length codes.
bool RakeLength(RakeBits& bits, size_t& length) {
    std::string code;
    while (code.size() < rake::kMaxCodeBits) {
        uint32_t bit = 0;
        if (!bits.Bit(bit)) return false;
        code.push_back(bit ? '1' : '0');
        for (unsigned i = 0; i < rake::kLengthCount; ++i) {
            if (code == std::string_view(rake::kLengthCodes[i])) {
                length = rake::kMinLength + i;
                return true;
            }
        }
    }
    return false;
}

}  // namespace

// RAKE: output goes down from the region's end and may not pass below the
// region's start; a match may copy only bytes this chunk has written.
bool ReferenceUnpackRakeChunk(std::span<const uint8_t> data, uint32_t, std::span<uint8_t> out, size_t regionStart,
                              size_t regionLength) {
    if (regionStart > out.size() || regionLength > out.size() - regionStart) return false;
    if (data.size() < 4) return false;
    const size_t regionEnd = regionStart + regionLength;
    const uint32_t skip = BigEndian(data, 0, 2);
    size_t byte = BigEndian(data, 2, 2);
    if (skip > 32 || byte <= 4 || byte > data.size()) return false;
    RakeBits bits(data, byte % 2 == 0 ? byte : byte + 1, skip);
    size_t pos = regionEnd;
    while (byte > 4) {
        uint32_t bit = 0;
        if (!bits.Bit(bit)) return false;
        if (bit == 0) {
            if (pos == regionStart) return false;
            out[--pos] = data[--byte];
            continue;
        }
        size_t length = 0;
        if (!RakeLength(bits, length)) return false;
        size_t offset = 0;
        uint32_t high = 0;
        if (!bits.Bit(bit)) return false;
        if (bit == 1) {
            if (!bits.Bit(bit)) return false;
            if (bit == 0) {
                if (!bits.Bits(3, high)) return false;
                offset = 256 + high * 256;
            } else {
                if (!bits.Bits(6, high)) return false;
                offset = 2304 + high * 256;
            }
        }
        offset += data[--byte];
        for (size_t i = 0; i < length; ++i) {
            if (pos == regionStart || pos + offset >= regionEnd) return false;
            --pos;
            out[pos] = out[pos + offset + 1];
        }
    }
    return true;
}

namespace {

// The S404 bit register, fed by words taken from the trailer down towards
// offset 0. Bits shifted out leave zeros, except that the first word's bits
// below its count are still there when the next word is ORed in.
class S404Bits {
public:
    S404Bits(std::span<const uint8_t> in, size_t wordsEnd, uint32_t first, unsigned count)
        : in_(in), next_(wordsEnd), reg_(first), count_(count) {}

    bool Bits(unsigned k, uint32_t& v) {
        v = 0;
        for (unsigned i = 0; i < k; ++i) {
            if (count_ == 0) {
                if (next_ < 2) return false;
                next_ -= 2;
                reg_ |= BigEndian(in_, next_, 2);
                count_ = 16;
            }
            v = v << 1 | (reg_ >> 15 & 1);
            reg_ = reg_ << 1 & 0xFFFF;
            --count_;
        }
        return true;
    }

private:
    std::span<const uint8_t> in_;
    size_t next_;
    uint32_t reg_;
    unsigned count_;
};

}  // namespace

// S404: the output is written from its end down to 0; a token may not write
// more than what remains, and a match may not copy from past the end.
bool ReferenceDecodeS404(std::span<const uint8_t> in, uint32_t endOffset, std::span<uint8_t> out, size_t* tokens) {
    if (out.empty()) return true;
    const size_t p = endOffset;
    if (p < 6 || !Inside(in.size(), p - 4, 6)) return false;
    const unsigned o = BigEndian(in, p - 4, 2);
    if (o < 6 || o > 16) return false;
    S404Bits bits(in, p - 4, BigEndian(in, p - 2, 2), in[p + 1] & 15u);
    size_t pos = out.size();

    auto put = [&](uint32_t byte) {
        if (pos == 0) return false;
        out[--pos] = static_cast<uint8_t>(byte);
        return true;
    };
    auto more = [&](unsigned k, uint32_t base, uint32_t& v) {
        uint32_t low = 0;
        if (!bits.Bits(k, low)) return false;
        v = (base << k) + low;
        return true;
    };
    // The three offset classes, each with the high part the token gave.
    auto farOffset = [&](uint32_t high, unsigned known, uint32_t& v) {
        if (!more(o - known, high, v)) return false;
        v = (544 + v) & 0xFFFF;
        return true;
    };
    auto nearOffset = [&](uint32_t high, unsigned known, uint32_t& v) {
        if (!more(9 - known, high, v)) return false;
        v += 32;
        return true;
    };
    auto shortOffset = [&](uint32_t high, unsigned known, uint32_t& v) { return more(5 - known, high, v); };

    while (pos > 0) {
        uint32_t x = 0;
        if (!bits.Bits(9, x)) return false;
        if (tokens) ++*tokens;
        if (x < 256) {
            if (!put(x)) return false;
            continue;
        }
        if (x == 318 || x == 319) {
            uint32_t count = 0;
            if (!more(4, x & 1, count)) return false;
            count += 14;
            if (count > pos) return false;
            for (uint32_t i = 0; i < count; ++i) {
                uint32_t byte = 0;
                if (!bits.Bits(8, byte) || !put(byte)) return false;
            }
            continue;
        }
        size_t length = 0;
        uint32_t v = 0;
        bool ok = false;
        if (x >= 384) {
            length = 2 + (x >> 6 & 1);
            if (x & 32) ok = farOffset(x & 31, 5, v);
            else if (x & 16) ok = shortOffset(x & 15, 4, v);
            else ok = nearOffset(x & 15, 4, v);
        } else if (x >= 320) {
            length = 4 + (x >> 4 & 3);
            if (x & 8) ok = farOffset(x & 7, 3, v);
            else if (x & 4) ok = shortOffset(x & 3, 2, v);
            else ok = nearOffset(x & 3, 2, v);
        } else {
            uint32_t w = 0;
            bool far = false;
            if (x >= 288) {
                length = 8 + (x >> 1 & 15);
                far = (x & 1) != 0;
                ok = far ? farOffset(0, 0, v) : bits.Bits(6, w);
            } else {
                uint32_t n = 0;
                if (!more(3, x & 31, n)) return false;
                length = 23 + n;
                for (uint32_t add = n; add == 255;) {
                    if (!bits.Bits(8, add)) return false;
                    length += add;
                    if (length > pos) return false;
                }
                ok = bits.Bits(7, w);
                far = ok && (w & 64) != 0;
                if (far) ok = farOffset(w & 63, 6, v);
            }
            if (ok && !far) {
                if (w & 32) v = w & 31;
                else ok = nearOffset(w & 31, 5, v);
            }
        }
        if (!ok) return false;
        const size_t distance = size_t{v} + 1;
        for (size_t i = 0; i < length; ++i) {
            if (pos == 0 || distance > out.size() - pos) return false;
            --pos;
            out[pos] = out[pos + distance];
        }
    }
    return true;
}

}  // namespace yafa::test
