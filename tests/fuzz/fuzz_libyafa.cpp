// libyafa through its C interface, over a file made of the input, as an
// application meets it: open from memory, the header and every delay, and
// frames as RGBA, 0x00RRGGBB words and palette indices.
//
// Input: the file itself; its last byte also picks the order of the frames.
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "yafa/yafa.h"

namespace {

using yafa::fuzz::Check;

// As in the plug-in's target: frames stop once the buffers they would have
// filled reach this many bytes, decodes from a delta animation's start included.
constexpr uint64_t kByteBudget = uint64_t{1} << 27;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    char why[128];
    std::memset(why, 'x', sizeof why);
    yafa_animation* a = yafa_open_memory(data, size, why, sizeof why);
    if (a == nullptr) {
        Check(std::memchr(why, '\0', sizeof why) != nullptr && why[0] != '\0', "a refusal without a cause");
        Check(std::strchr(why, '\n') == nullptr, "a cause of more than one line");
        return 0;
    }
    const uint32_t w = yafa_width(a), h = yafa_height(a), frames = yafa_frame_count(a);
    uint64_t total = 0;
    for (uint32_t f = 0; f < frames && f < 1024; ++f) total += yafa_frame_delay_ms(a, f);
    if (frames <= 1024) Check(total == yafa_total_ms(a), "the total is not the sum of the delays");
    Check(yafa_frame_delay_ms(a, frames) == 0, "a delay past the last frame");

    const size_t pixels = size_t(w) * h;
    const uint64_t perDecode = uint64_t(pixels) * 12 + 256;
    const bool backwards = size > 0 && (data[size - 1] & 1) != 0;
    std::vector<uint8_t> rgba;
    std::vector<uint32_t> xrgb;
    std::vector<uint8_t> indices;
    uint32_t palette[256];
    uint64_t spent = 0;
    for (uint32_t i = 0; i < frames && i < 64; ++i) {
        const uint32_t f = backwards ? frames - 1 - i : i;
        spent += perDecode * (backwards ? uint64_t(f) + 1 : 1) * 3;
        if (spent > kByteBudget) break;
        rgba.resize(pixels * 4);
        xrgb.resize(pixels);
        const bool gotRgba = yafa_frame_rgba(a, f, rgba.data(), size_t(w) * 4) == 1;
        Check(gotRgba == (yafa_error(a)[0] == '\0'), "success and the error text disagree");
        const bool gotXrgb = yafa_frame_xrgb(a, f, xrgb.data(), size_t(w) * 4) == 1;
        Check(gotRgba == gotXrgb, "one frame decodes one way and fails the other");
        if (gotRgba) {
            for (size_t p = 0; p < pixels; ++p) {
                const uint8_t* q = &rgba[p * 4];
                Check(uint32_t(q[0] << 16 | q[1] << 8 | q[2]) == xrgb[p] && q[3] == 255, "RGBA and XRGB differ");
            }
        }
        if (yafa_has_indices(a) && gotRgba) {
            indices.resize(pixels);
            if (yafa_frame_indices(a, f, indices.data(), w, palette) == 1) {
                for (size_t p = 0; p < pixels; ++p) Check(palette[indices[p]] == xrgb[p], "indices and colours differ");
            }
        }
    }
    Check(yafa_frame_rgba(a, frames, rgba.data(), size_t(w) * 4) == 0, "a frame past the last one");
    yafa_close(a);
    return 0;
}
