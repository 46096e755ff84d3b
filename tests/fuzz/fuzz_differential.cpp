// Every fast path against its plain form. The first byte picks the pair from
// kPairs; a new pair is one more function and one more table entry.
#include <algorithm>
#include <cstring>
#include <vector>

#include "container/yafa_anim.h"
#include "decode/apply_delta_frame.h"
#include "decode/planes_to_chunky.h"
#include "decode/simd.h"
#include "decode/write_pixels.h"
#include "fuzz_input.h"
#include "pack/nuke_pack.h"
#include "pack/s404_pack.h"
#include "plugin/cursor.h"
#include "support/reference.h"
#include "support/reference_unpack.h"
#include "unpack/fast.h"
#include "unpack/nuke.h"
#include "unpack/rake.h"
#include "unpack/s404.h"
#include "unpack/xpkf.h"

namespace {

using yafa::fuzz::Check;
using yafa::fuzz::FuzzInput;

// Every vector path this processor has, the plain one first.
std::vector<yafa::Simd> Paths() {
    std::vector<yafa::Simd> paths = {yafa::Simd::None};
    if (yafa::BestSimd() >= yafa::Simd::Sse2) paths.push_back(yafa::Simd::Sse2);
    if (yafa::BestSimd() >= yafa::Simd::Avx2) paths.push_back(yafa::Simd::Avx2);
    return paths;
}

// Width, height and depth first, then the planes; row bytes of at least the
// width's bytes plus a few. A source too short for the layout gives nothing.
void PlanesPair(FuzzInput& in) {
    const int width = 1 + in.U16() % 640;
    const int height = 1 + in.U8() % 32;
    const int depth = 1 + in.U8() % 10;
    const int rowBytes = (width + 7) / 8 + in.U8() % 4;
    const std::vector<uint8_t> source = in.Rest();
    const size_t need = size_t(std::min(depth, 8)) * size_t(height) * size_t(rowBytes);
    for (yafa::Simd simd : Paths()) {
        std::vector<uint8_t> fast(size_t(width) * size_t(height), 0);
        yafa::PlanesToChunky(source, width, height, depth, rowBytes, fast, simd);
        if (source.size() < need) {
            Check(std::all_of(fast.begin(), fast.end(), [](uint8_t v) { return v == 0; }), "a short source gave pixels");
        } else {
            Check(fast == yafa::test::ReferencePlanesToChunky(source, width, height, depth, rowBytes), "PlanesToChunky");
        }
    }
}

// A handle with just what WritePixels reads: the size, depth, flags and
// palette. Heights reach past two bands of 32 rows, which HAM decodes side by side.
void MakeAnim(FuzzInput& in, int depth, int32_t flags, YafaAnim& anim) {
    anim.width = 1 + in.U8() % 200;
    anim.height = 1 + in.U8() % 72;
    anim.depth = depth;
    anim.flags = flags;
    for (uint32_t& c : anim.palette) c = in.U32() & 0xFFFFFF;
}

void HamPair(FuzzInput& in) {
    const bool ham8 = (in.U8() & 1) != 0;
    YafaAnim anim{};
    MakeAnim(in, ham8 ? 8 : 6, yafa::YAFA_FLAG_HAM, anim);
    const size_t count = size_t(anim.width) * size_t(anim.height);
    std::vector<uint8_t> values = in.Rest();
    values.resize(count);
    values.shrink_to_fit();
    const std::vector<uint32_t> expected =
        yafa::test::ReferenceHam(values, anim.width, anim.height, anim.palette, ham8 ? 6 : 4);
    for (yafa::Simd simd : Paths()) {
        std::vector<uint8_t> out(count * 4);
        yafa::WritePixels(anim, values, out, 4, simd);
        Check(std::memcmp(out.data(), expected.data(), out.size()) == 0, "HAM");
    }
}

// Palette colours, 15-bit and 24-bit pixels, one pixel at a time.
void ColourPair(FuzzInput& in) {
    const int depths[] = {1, 4, 8, 15, 24};
    const int depth = depths[in.U8() % std::size(depths)];
    YafaAnim anim{};
    MakeAnim(in, depth, 0, anim);
    const size_t count = size_t(anim.width) * size_t(anim.height);
    const size_t bytes = depth == 15 ? 2 : depth == 24 ? 3 : 1;
    std::vector<uint8_t> values = in.Rest();
    values.resize(count * bytes);
    values.shrink_to_fit();
    std::vector<uint32_t> expected(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* v = &values[i * bytes];
        if (depth == 24) {
            expected[i] = uint32_t{v[0]} << 16 | uint32_t{v[1]} << 8 | v[2];
        } else if (depth == 15) {
            const unsigned w = unsigned(v[0]) << 8 | v[1];
            expected[i] = (w >> 10 & 31) << 19 | (w >> 5 & 31) << 11 | (w & 31) << 3;
        } else {
            expected[i] = anim.palette[v[0]];
        }
    }
    for (yafa::Simd simd : Paths()) {
        std::vector<uint8_t> out(count * 4);
        yafa::WritePixels(anim, values, out, 4, simd);
        Check(std::memcmp(out.data(), expected.data(), out.size()) == 0, "colour pixels");
    }
}

// One LZ copy in either direction on a small block, against a byte loop that
// refuses the same copies.
void CopyPair(FuzzInput& in) {
    const bool up = (in.U8() & 1) != 0;
    const size_t size = 1 + in.U16() % 2048;
    const size_t pos = in.U16() % (size + 8);
    const size_t distance = in.U16() % (size + 8);
    const size_t len = in.U16() % (size + 8);
    std::vector<uint8_t> block(size);
    for (size_t i = 0; i < size; ++i) block[i] = static_cast<uint8_t>(in.U8() ^ i);
    std::vector<uint8_t> plain = block;

    yafa::Writer writer(block);
    bool ok = false;
    bool plainOk = false;
    if (up) {
        ok = writer.CopyUp(pos, distance, len);
        plainOk = distance <= pos && pos + len <= size;
        for (size_t i = 0; plainOk && i < len; ++i) plain[pos + i] = plain[pos + i - distance];
    } else {
        // pos is the end: bytes end - len to end - 1, each from distance above.
        ok = writer.CopyDown(pos, distance, len);
        plainOk = pos <= size && len <= pos && pos + distance <= size;
        for (size_t i = 0; plainOk && i < len; ++i) plain[pos - 1 - i] = plain[pos - 1 - i + distance];
    }
    Check(ok == plainOk, "LZ copy refusal");
    Check(block == plain, "LZ copy bytes");
}

// A delta frame on a small plane buffer, against the byte-by-byte rule.
void DeltaPair(FuzzInput& in) {
    YafaAnim anim{};
    const int units[] = {1, 2, 4};
    anim.deltaUnit = units[in.U8() % 3];
    anim.width = 1 + in.U8() % 130;
    anim.height = 1 + in.U8() % 40;
    anim.depth = in.U8() % 10;
    anim.rowBytes = ((anim.width + 15) / 16) * 2;
    anim.deltaColumns = anim.deltaUnit == 2 ? anim.width / 16 : anim.deltaUnit == 4 ? anim.width / 32 : anim.rowBytes;
    anim.planeBufferSize = size_t(anim.depth) * size_t(anim.height) * size_t(anim.rowBytes);
    std::vector<uint8_t> planes(anim.planeBufferSize);
    for (auto& b : planes) b = in.U8();
    std::vector<uint8_t> expected = planes;
    std::vector<uint8_t> frame = in.Rest();
    frame.shrink_to_fit();
    anim.planes[0] = planes.data();
    yafa::ApplyDeltaFrame(anim, frame);
    yafa::test::ReferenceApplyDelta(frame, expected, anim.height, anim.depth, anim.rowBytes, anim.deltaUnit,
                                    anim.deltaColumns);
    Check(planes == expected, "ApplyDeltaFrame");
}

// One chunk through a fast unpacker and its plain form, on the same block:
// the same verdict, and on success the same bytes in the whole block.
void UnpackPair(FuzzInput& in) {
    using Unpacker = bool (*)(std::span<const uint8_t>, uint32_t, std::span<uint8_t>, size_t, size_t);
    const struct {
        Unpacker fast, plain;
    } kinds[] = {{&yafa::UnpackFastChunk, &yafa::test::ReferenceUnpackFastChunk},
                 {&yafa::UnpackNukeChunk, &yafa::test::ReferenceUnpackNukeChunk},
                 {&yafa::UnpackRakeChunk, &yafa::test::ReferenceUnpackRakeChunk},
                 {nullptr, nullptr}};
    const auto& kind = kinds[in.U8() % std::size(kinds)];
    const size_t earlier = in.U16() % 5000;
    const size_t region = in.U16() % 20000;
    const size_t margin = in.U8() % 2 ? 16384 : in.U8();
    std::vector<uint8_t> block(earlier + region + margin);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    std::vector<uint8_t> plain = block;
    const uint32_t endOffset = in.U16();
    std::vector<uint8_t> data = in.Rest();
    data.shrink_to_fit();
    bool ok = false;
    bool plainOk = false;
    if (kind.fast == nullptr) {
        ok = yafa::DecodeS404(data, endOffset, std::span(block).first(region));
        plainOk = yafa::test::ReferenceDecodeS404(data, endOffset, std::span(plain).first(region));
    } else {
        const auto packed = static_cast<uint32_t>(std::min<size_t>(data.size(), endOffset));
        ok = kind.fast(data, packed, block, earlier, region);
        plainOk = kind.plain(data, packed, plain, earlier, region);
    }
    Check(ok == plainOk, "unpacker verdict");
    if (ok) Check(block == plain, "unpacker bytes");
}

// A NUKE chunk laid out token by token from the input (offset 0 and every
// length among them, so that the decoder's 16-byte steps meet what random
// chunk bytes rarely reach), through both forms on the same block.
void NukeTokensPair(FuzzInput& in) {
    const size_t earlier = in.U16() % 3000;
    const size_t cut = in.U8();
    const size_t margin = in.U8() % 2 ? yafa::XPKF_OUTPUT_MARGIN : in.U8();
    yafa::NukeChunkWriter writer;
    size_t made = 0;
    bool afterLiterals = false;
    std::vector<uint8_t> group;
    while (in.left() > 0 || !afterLiterals) {
        const uint8_t token = in.U8();
        if (!afterLiterals && (earlier + made == 0 || (token & 1) != 0 || in.left() == 0)) {
            group.assign(1 + (token >> 1) % 40, 0);
            for (uint8_t& b : group) b = in.U8();
            writer.Literals(group);
            made += group.size();
            afterLiterals = true;
            continue;
        }
        const size_t length = 2 + (token >> 1) % 60;
        const size_t most = std::min<size_t>(earlier + made, length == 2 ? 847 : length == 3 ? 27279 : 27295);
        const auto distance = static_cast<uint32_t>(in.U16() % (most + 1));
        writer.Match(length, distance);
        made += length;
        afterLiterals = false;
    }
    const std::vector<uint8_t> chunk = std::move(writer).Finish();
    const size_t region = made - std::min(made, cut);
    std::vector<uint8_t> block(earlier + region + margin);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 13 + (i >> 7));
    std::vector<uint8_t> plain = block;
    const auto packed = static_cast<uint32_t>(chunk.size());
    const bool ok = yafa::UnpackNukeChunk(chunk, packed, block, earlier, region);
    Check(ok == yafa::test::ReferenceUnpackNukeChunk(chunk, packed, plain, earlier, region), "NUKE tokens verdict");
    if (ok) Check(block == plain, "NUKE tokens bytes");
}

// An S404 frame packed from the payload, perhaps with one byte changed,
// into an output block of its size give or take up to 64 bytes, or of half
// its size: most tokens go through the fast decoder's loop and the last ones
// through its checked tail, against the plain decoder.
void S404PackedPair(FuzzInput& in) {
    const unsigned widths[] = {0, 6, 9, 12, 16};
    const unsigned offsetBits = widths[in.U8() % std::size(widths)];
    const uint16_t at = in.U16();
    const uint8_t flip = in.U8();
    const uint8_t sizing = in.U8();
    // Packing costs far more than decoding: payloads stay small.
    std::vector<uint8_t> payload = in.Rest();
    payload.resize(std::min<size_t>(payload.size(), 1500));
    payload.shrink_to_fit();
    const std::vector<uint8_t> frame = yafa::PackS404(payload, offsetBits);
    std::vector<uint8_t> stream(frame.begin() + 16, frame.end());
    if (!stream.empty()) stream[at % stream.size()] ^= flip;
    const uint32_t endOffset = uint32_t{frame[12]} << 24 | uint32_t{frame[13]} << 16 | uint32_t{frame[14]} << 8 | frame[15];
    size_t size = payload.size();
    if (sizing == 255) size /= 2;
    else if (sizing >= 128) size += sizing - 128u;
    else size -= std::min<size_t>(size, sizing % 65);
    std::vector<uint8_t> fast(size), plain(size);
    const bool ok = yafa::DecodeS404(stream, endOffset, fast);
    Check(ok == yafa::test::ReferenceDecodeS404(stream, endOffset, plain), "S404 verdict on a packed frame");
    if (ok) Check(fast == plain, "S404 bytes on a packed frame");
    if (flip == 0 && size == payload.size()) Check(ok && fast == payload, "a packed S404 frame");
}

using Pair = void (*)(FuzzInput&);
constexpr Pair kPairs[] = {&PlanesPair, &HamPair,    &ColourPair,     &CopyPair,
                           &DeltaPair,  &UnpackPair, &NukeTokensPair, &S404PackedPair};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    kPairs[input.U8() % std::size(kPairs)](input);
    return 0;
}
