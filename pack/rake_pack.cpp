#include "pack/rake_pack.h"

#include <array>
#include <cstdint>

#include "pack/cost_parser.h"
#include "unpack/rake_codes.h"

namespace yafa {

namespace {

// A match copies from offset + 1 bytes above; offsets reach 18,687.
constexpr size_t kMaxDistance = 18688;
constexpr unsigned kChainDepth = 128;

struct Token {
    uint16_t length;  // 0 for a literal
    uint16_t offset;
    uint8_t byte;     // the literal, or the byte area's part of the offset
};

struct OffsetCode {
    uint32_t bits;
    unsigned size;
};

OffsetCode CodeOfOffset(unsigned offset) {
    if (offset < 256) return {0, 1};
    if (offset < 2304) return {0b10000u | (offset - 256) >> 8, 5};
    return {0b11000000u | (offset - 2304) >> 8, 8};
}

// Every length's code size, looked up once per length the parser weighs.
constexpr auto kLengthBits = [] {
    std::array<uint8_t, rake::kMaxLength + 1> bits{};
    for (unsigned length = rake::kMinLength; length <= rake::kMaxLength; ++length)
        bits[length] = static_cast<uint8_t>(rake::CodeOf(length).size);
    return bits;
}();

// RAKE costs: a bit for the kind, the byte area's byte, and for a match its
// length and offset codes.
class RakeModel : public lz::StatelessModel {
public:
    explicit RakeModel(lz::MatchFinder& finder) : finder_(finder) {}
    template <class Relax>
    static void Literals(size_t, unsigned, Relax relax) {
        relax(1, 0, 9, 0, 0);
    }
    static uint32_t MatchBits(unsigned, size_t length, size_t distance) {
        if (length > rake::kMaxLength) return lz::kNoCost;
        return 9 + kLengthBits[length] + CodeOfOffset(static_cast<unsigned>(distance - 1)).size;
    }
    static size_t Shortest() { return rake::kMinLength; }
    static size_t ClassEnd(size_t length) { return length; }
    void Matches(size_t pos, size_t limit, std::vector<lz::Match>& out) {
        finder_.Improving(pos, limit, rake::kMinLength, out);
    }

private:
    lz::MatchFinder& finder_;
};

// The region in decoding order (from its last byte down), where a match
// copies from bytes decoded before it, parsed by cost.
std::vector<Token> Parse(const std::vector<uint8_t>& bytes) {
    lz::MatchFinder finder(bytes, 0,
                           {.maxDistance = kMaxDistance,
                            .longest = rake::kMaxLength,
                            .chainDepth = kChainDepth,
                            .skipRuns = true});
    RakeModel model(finder);
    std::vector<Token> tokens;
    size_t pos = 0;
    // Length codes are not ordered by length (257 costs less than 256), so
    // every length of every shorter match is weighed; the longest, whose
    // code is among the short ones, is taken as it is.
    for (const lz::Step& step : lz::ParseByCost(0, bytes.size(), model, rake::kMaxLength)) {
        if (step.distance == 0) {
            tokens.push_back({0, 0, bytes[pos]});
        } else {
            const size_t offset = step.distance - 1;
            // Every offset class starts at a multiple of 256, so the byte is the low byte.
            tokens.push_back({static_cast<uint16_t>(step.length), static_cast<uint16_t>(offset),
                              static_cast<uint8_t>(offset & 0xFF)});
        }
        pos += step.length;
    }
    return tokens;
}

unsigned TokenBits(const Token& token) {
    if (token.length == 0) return 1;
    return 1 + rake::CodeOf(token.length).size + CodeOfOffset(token.offset).size;
}

class BitWriter {
public:
    void Put(uint32_t bits, unsigned size) {
        for (unsigned i = size; i-- > 0;) {
            word_ = word_ << 1 | (bits >> i & 1);
            if (++count_ == 32) {
                words_.push_back(word_);
                word_ = 0;
                count_ = 0;
            }
        }
    }
    std::vector<uint32_t>& words() { return words_; }

private:
    std::vector<uint32_t> words_;
    uint32_t word_ = 0;
    unsigned count_ = 0;
};

void PutBE16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}

}  // namespace

std::vector<uint8_t> PackRakeChunk(std::span<const uint8_t> output, size_t regionStart, size_t regionLength) {
    if (regionLength == 0 || regionStart > output.size() || regionLength > output.size() - regionStart) return {};

    const auto region = output.subspan(regionStart, regionLength);
    const std::vector<uint8_t> decodingOrder(region.rbegin(), region.rend());
    const std::vector<Token> tokens = Parse(decodingOrder);
    if (tokens.size() > kRakeMaxTokens) return {};

    // The stream fills its words exactly: the bits that the last word would
    // leave over are left out of the first word instead (its low W0 bits).
    // Writing them as leading zeros and then shifting the first word up by
    // as many gives that layout.
    size_t streamBits = 0;
    for (const Token& token : tokens) streamBits += TokenBits(token);
    const unsigned skip = static_cast<unsigned>((32 - streamBits % 32) % 32);
    BitWriter bits;
    bits.Put(0, skip);
    for (const Token& token : tokens) {
        if (token.length == 0) {
            bits.Put(0, 1);
            continue;
        }
        const rake::LengthCode length = rake::CodeOf(token.length);
        const OffsetCode offset = CodeOfOffset(token.offset);
        bits.Put(1, 1);
        bits.Put(length.bits, length.size);
        bits.Put(offset.bits, offset.size);
    }
    std::vector<uint32_t>& words = bits.words();
    words.front() <<= skip;

    const size_t byteEnd = 4 + tokens.size();
    std::vector<uint8_t> chunk;
    chunk.reserve(byteEnd + 1 + 4 * words.size() + 4);
    PutBE16(chunk, skip);
    PutBE16(chunk, static_cast<uint32_t>(byteEnd));
    for (auto token = tokens.rbegin(); token != tokens.rend(); ++token) chunk.push_back(token->byte);
    if (byteEnd % 2 != 0) chunk.push_back(0);
    for (const uint32_t word : words) {
        PutBE16(chunk, word >> 16);
        PutBE16(chunk, word & 0xFFFF);
    }
    // A decoder's 32-bit window looks one word past the stream's last bit
    // once the last token is taken; that word, zero, lies inside the chunk.
    chunk.insert(chunk.end(), 4, 0);
    return chunk;
}

}  // namespace yafa
