// PNG frames through libpng, from memory: every colour type expanded to
// 8-bit RGBA as viewers show it (16-bit samples scaled, a gAMA chunk
// without sRGB honoured), then composed over the background.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "imageio/image_readers.h"

namespace yafa::imageio {
namespace {

// What libpng's callbacks need, reached through its error and I/O pointers. libpng keeps this
// object's address, so it can be neither copied nor moved. The destructor frees the structures on
// every way out, exceptions included, and copes with either being null.
struct Reader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const uint8_t> bytes;
    size_t at = 0;
    std::string message;  // libpng's reason for giving up

    Reader() = default;
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
};

// libpng requires that an error handler never returns. The text is copied into the Reader before
// the jump, because the setjmp it lands on yields only a number.
[[noreturn]] void OnError(png_structp png, png_const_charp message) {
    static_cast<Reader*>(png_get_error_ptr(png))->message = message;
    png_longjmp(png, 1);
}

// Warnings are dropped and reading goes on; without a handler libpng would print them to stderr.
void OnWarning(png_structp, png_const_charp) {}

void ReadFromMemory(png_structp png, png_bytep into, size_t wanted) {
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    // at never passes the end, so the subtraction cannot wrap. png_error does not return, so the
    // copy below runs only when all the wanted bytes are there.
    if (r->bytes.size() - r->at < wanted) png_error(png, "the file ends early");
    std::memcpy(into, r->bytes.data() + r->at, wanted);
    r->at += wanted;
}

// libpng's reasons in plain words, its own kept where they name a part.
std::string Plain(const std::string& message) {
    if (message.find("CRC") != std::string::npos) return "a checksum does not match (" + message + ")";
    if (message == "the file ends early" || message == "Not enough image data") return "the file ends early";
    if (message.find("out of memory") != std::string::npos || message.find("Out of Memory") != std::string::npos) {
        return "out of memory";
    }
    return "it is damaged (" + message + ")";
}

void Start(Reader& r, const std::string& name, std::span<const uint8_t> bytes) {
    r.bytes = bytes;
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnError, OnWarning);
    if (r.png != nullptr) r.info = png_create_info_struct(r.png);
    // info stays null when png could not be made either, so this one test covers both allocations.
    if (r.info == nullptr) throw InputRefused("cannot read " + name + ": out of memory");
    png_set_read_fn(r.png, &r, ReadFromMemory);
    // Sizes are checked by the tool, against its own limits.
    png_set_user_limits(r.png, 0x7fffffff, 0x7fffffff);
}

// The header, and the conversions to 8-bit RGBA; false where libpng gave up.
bool ReadHeader(Reader& r) {
    // Errors in the calls below come back here with a nonzero value. The jump runs no destructors,
    // so this function holds no object that has one.
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_info(r.png, r.info);
    // Palettes become RGB, grey of fewer than 8 bits becomes 8-bit, and a tRNS chunk becomes an
    // alpha channel. The steps after it bring every remaining type to the four bytes a pixel that
    // ReadPng's buffer counts on.
    png_set_expand(r.png);
    png_set_scale_16(r.png);
    png_set_gray_to_rgb(r.png);
    // Only pictures still without alpha get the 0xFF filler.
    png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
    if (png_get_valid(r.png, r.info, PNG_INFO_gAMA) && !png_get_valid(r.png, r.info, PNG_INFO_sRGB)) {
        double gamma = 0;
        png_get_gAMA(r.png, r.info, &gamma);
        // Samples stored with a gAMA of 1.0, for example, are brightened to suit an sRGB screen.
        png_set_gamma(r.png, PNG_DEFAULT_sRGB, gamma);
    }
    png_set_interlace_handling(r.png);
    // Fixes the row layout, so every conversion has to be asked for before it.
    png_read_update_info(r.png, r.info);
    return true;
}

bool ReadRows(Reader& r, png_bytepp rows) {
    // A new landing place is needed, because the one set in ReadHeader died when that function
    // returned. The rows belong to the caller, so a jump leaks nothing.
    if (setjmp(png_jmpbuf(r.png))) return false;
    png_read_image(r.png, rows);
    return true;
}

// Refuses bad sizes before ReadPng allocates any pixels, as both the probe and the full read pass
// through here.
InputShape Header(Reader& r, const std::string& name) {
    if (!ReadHeader(r)) throw InputRefused("cannot read " + name + ": " + Plain(r.message));
    InputShape shape;
    shape.width = png_get_image_width(r.png, r.info);
    shape.height = png_get_image_height(r.png, r.info);
    shape.frames = 1;
    shape.decodedPixels = shape.width * shape.height;
    const std::string problem = SizeProblem(name, shape.width, shape.height);
    if (!problem.empty()) throw InputRefused(problem);
    if (shape.width == 0 || shape.height == 0) throw InputRefused(name + " has no pixels");
    return shape;
}

}  // namespace

InputShape ProbePng(const std::string& name, std::span<const uint8_t> bytes) {
    Reader r;
    Start(r, name, bytes);
    return Header(r, name);
}

void ReadPng(const std::string& name, std::span<const uint8_t> bytes, const ReadSettings& settings,
             std::vector<InputFrame>& out, ReadNotes& notes) {
    Reader r;
    Start(r, name, bytes);
    const InputShape shape = Header(r, name);
    const auto width = size_t(shape.width), height = size_t(shape.height);
    std::vector<uint8_t> rgba(width * height * 4);
    std::vector<png_bytep> rows(height);
    for (size_t y = 0; y < height; ++y) rows[y] = &rgba[y * width * 4];
    // Damage in the pixels is noted and not thrown, unlike damage in the header. The whole picture
    // is dropped, even if some rows were decoded.
    if (!ReadRows(r, rows.data())) {
        notes.damage.push_back(name + " is left out: " + Plain(r.message));
        return;
    }
    InputFrame frame;
    frame.image.width = int(width);
    frame.image.height = int(height);
    frame.image.rgb.resize(width * height * 3);
    for (size_t i = 0; i < width * height; ++i) {
        // Once one pixel is not fully opaque the note stays set, for later files as well when they
        // share notes.
        notes.flattened = notes.flattened || rgba[i * 4 + 3] != 255;
        ComposeOver(&rgba[i * 4], settings.background, &frame.image.rgb[i * 3]);
    }
    frame.origin = name;
    out.push_back(std::move(frame));
}

}  // namespace yafa::imageio
