// yafa create: reads the inputs, chooses the colours, lays the frames out
// as deltas or full frames, packs them, writes the file beside its final
// name, reads it back through the plug-in and only then puts it in place.
#include "tools/create.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include "encode/colour_encoder.h"
#include "host/file_host.h"
#include "tools/commands.h"
#include "tools/create_input.h"
#include "tools/create_verify.h"
#include "tools/output_file.h"
#include "tools/progress.h"
#include "tools/repack.h"
#include "writer/animation_layout.h"
#include "writer/frame_timing.h"

namespace yafa::tool {
namespace {

using encode::ColourKind;

constexpr int64_t kDefaultDelayMs = 100;
// The size of the built file is held against this before a byte of it is written.
constexpr uint64_t kLargestFile = 0x7FFFFFFF;  // the plug-in's file positions are 32-bit signed

// Digits alone are accepted, so a sign, a space or a decimal point gives nullopt. The limit of 12
// characters keeps the number well inside 64 bits, so std::stoll cannot throw. Leading zeros pass:
// "0020" is 20.
std::optional<int64_t> Whole(const std::string& text, int64_t low, int64_t high) {
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const int64_t n = std::stoll(text);
    if (n < low || n > high) return std::nullopt;
    return n;
}

// What Parse makes of the options. planarAsked stays beside layout.layout because Create may
// replace the layout with that of kept frames and still has to know what the user asked for.
// oneDelay tells --delay, which serves every frame, from a --delays list that happens to hold one
// item.
struct Settings {
    encode::ColourRequest colours;
    writer::LayoutRequest layout;
    bool chunkyAsked = false, planarAsked = false;
    std::vector<int64_t> delays;  // empty: from the inputs
    bool oneDelay = false;
};

// The background colour: a few names, or #RRGGBB (the # may be left out).
std::optional<std::array<uint8_t, 3>> ParseColour(const std::string& text) {
    const struct {
        const char* name;
        uint32_t rgb;
    } names[] = {{"black", 0x000000}, {"white", 0xFFFFFF}, {"grey", 0x808080}, {"gray", 0x808080},
                 {"red", 0xFF0000},   {"green", 0x008000}, {"blue", 0x0000FF}};
    std::optional<uint32_t> rgb;
    for (const auto& n : names) {
        if (text == n.name) rgb = n.rgb;
    }
    // Names are matched exactly, in lower case. Otherwise one leading # is dropped and six hex
    // digits must remain: "#FF8000" becomes 0xFF8000 and then {255, 128, 0}. The digit check comes
    // first because std::stoul would throw on other text or stop early at a stray character.
    const std::string hex = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (!rgb && hex.size() == 6 && hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        rgb = uint32_t(std::stoul(hex, nullptr, 16));
    }
    if (!rgb) return std::nullopt;
    return std::array<uint8_t, 3>{uint8_t(*rgb >> 16), uint8_t(*rgb >> 8), uint8_t(*rgb)};
}

// Wrong option values end the command with status 2, naming the option.
void Parse(const CreateOptions& o, Settings& s, ReadSettings& reading) {
    // FailUsage throws, so nothing after a call of bad runs. The code below relies on this when it
    // dereferences an optional straight after testing it.
    auto bad = [&](const std::string& why) { FailUsage(why); };
    if (o.inputs.empty()) bad("create needs at least one input: yafa create INPUT... -o OUT.yafa");
    if (o.output.empty()) bad("create needs an output: -o OUT.yafa");
    const struct {
        const char* name;
        ColourKind kind;
    } kinds[] = {{"auto", ColourKind::Auto}, {"ham6", ColourKind::Ham6}, {"ham8", ColourKind::Ham8},
                 {"rgb15", ColourKind::Rgb15}, {"rgb24", ColourKind::Rgb24}};
    bool known = false;
    for (const auto& k : kinds) {
        // The comma operator puts both assignments under the if; known separates a matched "auto"
        // from a name that was not found.
        if (o.colors == k.name) s.colours.kind = k.kind, known = true;
    }
    if (!known) {
        // Anything that is not a named kind must be a palette size, so "1", "257" and "ham7" all
        // end in the same message.
        const auto n = Whole(o.colors, 2, 256);
        if (!n) bad("--colors takes auto, 2 to 256, ham6, ham8, rgb15 or rgb24, not '" + o.colors + "'");
        s.colours.kind = ColourKind::Palette;
        s.colours.maxColors = int(*n);
    }
    s.colours.dither = o.dither;
    s.colours.exact = o.exact;
    // An empty --effort stands for 5, but o.effort itself stays empty: RefuseUnusedOptions takes a
    // non-empty text as a sign that the option was given.
    const auto effort = Whole(o.effort.empty() ? "5" : o.effort, 1, 9);
    if (!effort) bad("--effort takes 1 to 9, not '" + o.effort + "'");
    s.colours.effort = int(*effort);
    // A negative job count becomes 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    s.colours.threads = s.layout.threads = unsigned(std::max(o.jobs, 0));

    if (o.mode == "chunky") {
        s.chunkyAsked = true;
    } else if (o.mode == "planar") {
        s.planarAsked = true;
    } else if (!o.mode.empty()) {
        bad("--mode takes planar or chunky, not '" + o.mode + "'");
    }
    s.layout.layout = s.chunkyAsked   ? writer::FrameLayout::Chunky
                      : s.planarAsked ? writer::FrameLayout::Planar
                                      : writer::FrameLayout::Auto;
    if (o.delta == "auto") {
        s.layout.delta = writer::kDeltaAuto;
    } else if (o.delta == "none") {
        s.layout.delta = 0;
    } else if (o.delta == "1" || o.delta == "2" || o.delta == "4") {
        s.layout.delta = std::stoi(o.delta);
    } else {
        bad("--delta takes auto, none, 1, 2 or 4, not '" + o.delta + "'");
    }
    if (!ParseFramePacker(o.pack, s.layout.packing)) {
        bad("--pack takes stored, s404, fast, nuke, rake or smallest, not '" + o.pack + "'");
    }
    if (!o.delay.empty() && !o.delays.empty()) bad("--delay and --delays cannot go together");
    if (!o.delay.empty()) {
        // The upper limit is the 1310700 that the message quotes, and --delays below uses the same
        // one, so the numbers and both messages have to change together.
        const auto ms = Whole(o.delay, 0, 65535 * 20);
        if (!ms) bad("--delay takes milliseconds from 0 to 1310700, not '" + o.delay + "'");
        s.delays = {*ms};
        s.oneDelay = true;
    }
    if (!o.delays.empty()) {
        size_t at = 0;
        // The test is <= so that a trailing comma leaves one empty item, which Whole refuses. For
        // "40,60", of length 5, the items start at 0 and 3, and at then becomes 6, which ends the
        // loop. For "40,", of length 3, the second item starts at 3, is empty and fails.
        while (at <= o.delays.size()) {
            // The last item has no comma after it; find then gives npos, and the minimum brings
            // that back to the end of the text.
            const size_t comma = std::min(o.delays.find(',', at), o.delays.size());
            const std::string item = o.delays.substr(at, comma - at);
            const auto ms = Whole(item, 0, 65535 * 20);
            if (!ms) bad("--delays takes milliseconds from 0 to 1310700 separated by commas, not '" + item + "'");
            s.delays.push_back(*ms);
            at = comma + 1;
        }
    }
    const auto background = ParseColour(o.background);
    if (!background) {
        bad("--background takes black, white, grey, red, green, blue or #RRGGBB, not '" + o.background + "'");
    }
    std::copy(background->begin(), background->end(), reading.background);
    if (o.gifDelays != "browser" && o.gifDelays != "exact") {
        bad("--gif-delays takes browser or exact, not '" + o.gifDelays + "'");
    }
    reading.exactGifDelays = o.gifDelays == "exact";
    // This catches only true colour named on the command line. With --colors auto the kind is
    // known once the frames are encoded, so Create tests planarAsked again there.
    if ((o.colors == "rgb15" || o.colors == "rgb24") && s.planarAsked) {
        bad("15- and 24-bit colour is chunky only (--mode chunky), not --mode planar");
    }
}

// Pads or crops a frame to width x height from its top left corner, black
// where it has no pixels.
encode::RgbImage Fit(const encode::RgbImage& in, int width, int height) {
    encode::RgbImage out;
    out.width = width;
    out.height = height;
    out.rgb.assign(size_t(width) * size_t(height) * 3, 0);
    for (int y = 0; y < std::min(height, in.height); ++y) {
        // Only the part common to both sizes is copied, and each row's start is worked out from
        // its own image's width. A 4 x 2 frame fitted to 3 x 3 gives 9 bytes from each of two
        // rows, and the third row stays black.
        const size_t n = size_t(std::min(width, in.width)) * 3;
        std::copy_n(&in.rgb[size_t(y) * size_t(in.width) * 3], n, &out.rgb[size_t(y) * size_t(width) * 3]);
    }
    return out;
}

// The first frame sets the size for all, so there must be at least one frame. Without fit the
// first frame that differs ends the command; with it every misfit is replaced in place and they
// are reported together.
void SameSize(InputFrames& in, bool fit) {
    const int width = in.frames[0].image.width, height = in.frames[0].image.height;
    std::vector<std::string> fitted;
    for (InputFrame& f : in.frames) {
        if (f.image.width == width && f.image.height == height) continue;
        const std::string size = std::to_string(f.image.width) + " x " + std::to_string(f.image.height);
        if (!fit) {
            Fail(f.origin + " is " + size + ", the first frame " + std::to_string(width) + " x " +
                 std::to_string(height) + " (--fit pads or crops frames to the first one's size)");
        }
        fitted.push_back(f.origin + " (" + size + ")");
        f.image = Fit(f.image, width, height);
    }
    if (!fitted.empty()) {
        std::string list;
        // At most four frames are named, so that a long animation gives a short line: six misfits
        // read as four names "and 2 more".
        for (size_t i = 0; i < fitted.size() && i < 4; ++i) list += (i ? ", " : "") + fitted[i];
        if (fitted.size() > 4) list += " and " + std::to_string(fitted.size() - 4) + " more";
        Complain("padded or cropped to " + std::to_string(width) + " x " + std::to_string(height) + ": " + list);
    }
}

// Each frame's delay: the options', or the input's (a still picture's the default).
std::vector<int64_t> Delays(const InputFrames& in, const Settings& s) {
    // This has to come before the count check below, which would refuse the single value of
    // --delay for any animation of more than one frame.
    if (s.oneDelay) return std::vector<int64_t>(in.frames.size(), s.delays[0]);
    if (!s.delays.empty()) {
        // The number of frames is known only after the inputs are read, so this usage error cannot
        // be found in Parse.
        if (s.delays.size() != in.frames.size()) {
            FailUsage("--delays gives " + std::to_string(s.delays.size()) + " delays for " +
                      std::to_string(in.frames.size()) + " frames");
        }
        return s.delays;
    }
    std::vector<int64_t> delays;
    for (const InputFrame& f : in.frames) delays.push_back(f.delayMs == kNoDelay ? kDefaultDelayMs : f.delayMs);
    return delays;
}

// Builds the end of the summary line, for instance "256 colours, 8 planes, deltas of 2-byte units
// after one full frame".
std::string Describe(const encode::EncodedAnimation& a, const writer::Layout& layout) {
    std::string kind;
    switch (a.kind) {
        case ColourKind::Ham6: kind = "HAM6"; break;
        case ColourKind::Ham8: kind = "HAM8"; break;
        case ColourKind::Rgb15: kind = "15-bit colour"; break;
        case ColourKind::Rgb24: kind = "24-bit colour"; break;
        default:
            kind = (a.framePalettes ? "frame palettes of up to " : "") + std::to_string(a.colors) + " colours";
    }
    kind += layout.chunky ? ", chunky" : ", " + std::to_string(a.depth) + " planes";
    if (layout.deltaUnit == 0) return kind + ", full frames";
    // Any count other than 0 and 1 is described as two full frames, so a layout that could start
    // with more would need a new case here.
    const std::string start = layout.fullFrames == 0   ? " from the first frame on"
                              : layout.fullFrames == 1 ? " after one full frame"
                                                       : " after two full frames";
    return kind + ", deltas of " + std::to_string(layout.deltaUnit) + "-byte units" + start;
}

// An option the colour kind has no use for is a wrong command line, never
// ignored. --colors auto keeps a HAM source's kind, so with auto this waits for the inputs.
void RefuseUnusedOptions(const CreateOptions& o, ColourKind kind, ColourKind sourceKind) {
    // sourceKind matters only while kind is Auto. Create therefore calls this once: before the
    // inputs are read for a named kind, passing Auto as the source, or after reading for auto.
    const bool ham = kind == ColourKind::Ham6 || kind == ColourKind::Ham8 ||
                     (kind == ColourKind::Auto && (sourceKind == ColourKind::Ham6 || sourceKind == ColourKind::Ham8));
    if (!o.effort.empty() && !ham)
        FailUsage("--effort is for HAM (--colors ham6 or ham8), not --colors " + o.colors);
    auto trueColour = [](ColourKind k) { return k == ColourKind::Rgb15 || k == ColourKind::Rgb24; };
    if (o.dither && (trueColour(kind) || (kind == ColourKind::Auto && trueColour(sourceKind))))
        FailUsage("--dither is for palettes and HAM, not --colors " + o.colors +
                  (kind == ColourKind::Auto ? " of a 15- or 24-bit source, whose colours it keeps" : ""));
}

// Fails with one line (status 1, or 2 for options that cannot go together).
void Create(const CreateOptions& options, ReadNotes& notes) {
    std::string error;
    Settings s;
    ReadSettings reading;
    // All that can be judged from the command line alone is judged before the output is opened and
    // the inputs are read.
    Parse(options, s, reading);
    if (s.colours.kind != ColourKind::Auto) RefuseUnusedOptions(options, s.colours.kind, ColourKind::Auto);
    OutputFile output;
    // Opened ahead of the reading and encoding, so an output that cannot be opened fails before
    // the long work begins.
    if (!output.Open(options.output, error)) Fail(error);

    InputFrames in = ReadInputs(options, reading);
    // Handed to the caller early, since RunCreate turns the damage notes into warnings and the
    // exit status after this function returns.
    notes = in.notes;
    if (notes.flattened) {
        Complain("transparent pixels are shown over " + options.background + " (--background chooses the colour)");
    }
    // Testing the first frame is enough, because SameSize then gives the others its size or fails.
    // Testing it first also keeps Fit from allocating frames of a size that is refused.
    error = SizeProblem(in.frames[0].origin, uint64_t(in.frames[0].image.width), uint64_t(in.frames[0].image.height));
    if (!error.empty()) Fail(error);
    SameSize(in, options.fit);
    const std::vector<int64_t> delays = Delays(in, s);

    if (in.sourceKind != ColourKind::Auto) s.colours.sourceKind = in.sourceKind;
    if (s.colours.kind == ColourKind::Auto) RefuseUnusedOptions(options, s.colours.kind, in.sourceKind);
    std::vector<encode::RgbImage> source;
    source.reserve(in.frames.size());
    // The pixels are moved, not copied, so in.frames has no usable images from here on; whatever
    // needs their sizes has to run above.
    for (InputFrame& f : in.frames) source.push_back(std::move(f.image));
    // One YAFA input whose colours are left as they are keeps its frames.
    std::optional<Unchanged> unchanged;
    if (options.inputs.size() == 1 && in.sourceKind != ColourKind::Auto && s.colours.kind == ColourKind::Auto) {
        std::string why;
        unchanged = KeepFrames(options.inputs[0], source, s.layout.layout, why);
        // The kept frames are already chunky or planar, so their layout replaces the requested one
        // before LayOut sees it.
        if (unchanged) s.layout.layout = unchanged->layout;
        if (!unchanged) Complain("the frames are encoded again: " + why);
    }
    std::unique_ptr<Progress> encoding;
    // The bar is made on the first report, so kept frames, which skip EncodeColours, show none.
    // The reset after the work ends it before any message is printed.
    s.colours.progress = [&](size_t done, size_t total) {
        if (!encoding) encoding = std::make_unique<Progress>("encoding frames", int(total));
        encoding->Step(int(done));
    };
    // Only the animation is moved out of unchanged. The optional stays engaged, and its stored
    // frames are compared with the written file further down.
    auto encoded = unchanged ? std::optional(std::move(unchanged->animation)) : encode::EncodeColours(source, s.colours, error);
    encoding.reset();
    if (!encoded) Fail(error);
    if (encoded->kind == ColourKind::Rgb15 || encoded->kind == ColourKind::Rgb24) {
        // Reached with --colors auto, where a true colour source keeps its kind; Parse has already
        // refused the named kinds.
        if (s.planarAsked) {
            Fail("the frames have more than 256 colours and keep their source's 15- or 24-bit colour, which is "
                 "chunky only; choose --colors 256 for planar frames");
        }
    }

    // The delays as the file will hold them; shownMs, not the requested delays, is what the check
    // of the written file expects.
    const writer::FrameTiming timing = writer::ChooseTiming(delays);
    if (timing.stretched > 0) {
        Complain(std::to_string(timing.stretched) + (timing.stretched == 1 ? " frame" : " frames") +
                 " too short for the shortest delay a YAFA file holds, shown for 20 ms");
    }
    // The layouts compared each pack every frame: the bar counts frames,
    // all the layouts' work spread over them.
    std::unique_ptr<Progress> packing;
    const size_t frameCount = source.size();
    s.layout.progress = [&](size_t done, size_t total) {
        if (!packing) packing = std::make_unique<Progress>("packing frames", int(frameCount));
        // Scales the work done to frames: with 10 frames and a total of 30 steps, step 15 shows as
        // frame 5. The maximum avoids a division by zero when the total is 0.
        packing->Step(int(done * frameCount / std::max<size_t>(total, 1)));
    };
    auto layout = writer::LayOut(*encoded, timing, s.layout, error);
    packing.reset();
    if (!layout) Fail(error);
    const writer::Bytes file = layout->builder.Build();
    if (file.size() > kLargestFile) {
        Fail("the animation would take " + std::to_string(file.size()) + " bytes, more than the plug-in reads (2 GiB)");
    }
    if (std::fwrite(file.data(), 1, file.size(), output.stream()) != file.size()) {
        Fail("cannot write " + options.output);
    }
    // The very bytes written, read back through the plug-in before the
    // output takes its name.
    const std::string written = "the written file";
    // The name is only a key for the bytes in memory. It must be served before VerifyCreated,
    // SameFrames and PassesCheck, which all open it by that name.
    host::FileHost::ServeFromMemory(written, file);
    // SameFrames runs only when the first check has passed and the frames were kept. Turning
    // verify off skips both of these, but not PassesCheck below.
    if (options.verify && (!VerifyCreated(options.pluginPath, written, *encoded, timing.shownMs, error) ||
                           (unchanged && !SameFrames(written, unchanged->stored, error)))) {
        Fail("not written, the check failed: " + error);
    }
    if (!PassesCheck(written, error)) {
        Fail("not written: " + error);
    }
    // The last step that can refuse the job: each failure above throws before it, so the output
    // takes its name only when the checks that ran have passed.
    if (!output.Commit(error)) Fail(error);

    std::string line = options.output + ": " + std::to_string(source.size()) + " frame" +
                       (source.size() == 1 ? "" : "s") + ", " + std::to_string(file.size()) + " bytes, " +
                       Describe(*encoded, *layout);
    // Claimed only when SameFrames has really compared the frames, which needs verify.
    if (unchanged && options.verify) line += ", frames unchanged";
    if (encoded->reduced) {
        char psnr[32];
        // Compares the input pixels with the encoded ones, which is why source is kept until the
        // end. It is worked out only when the encoding lost colours.
        std::snprintf(psnr, sizeof psnr, ", PSNR %.2f dB", encode::AnimationPsnr(source, *encoded));
        line += psnr;
    }
    // Standard output carries the file's bytes alone when it is the output.
    std::fprintf(options.output == "-" ? stderr : stdout, "%s\n", line.c_str());
}

}  // namespace

int RunCreate(const CreateOptions& options) {
    ReadNotes notes;
    // A failure throws past the rest of this function, so damage warnings are printed only for a
    // file that was written.
    Create(options, notes);
    if (notes.damage.empty()) return kExitOk;
    for (const std::string& what : notes.damage) Warn(what);
    // The file is in place although the status is not 0: some input frames were damaged, and the
    // warnings say which.
    return kExitDamaged;
}

}  // namespace yafa::tool
