// yafa export FILE -o OUT.gif: an animated GIF. Frames of at most 256 colours
// keep them exactly; others go through the quantiser. After the first frame
// only what the screen must change is stored, drawn over what it shows.
//
// Each frame passes three stages: its colours (exact, or quantised, on the
// worker threads), what the screen must change (in frame order, against the
// screen as the file shows it so far), and its encoding (on the worker
// threads again: every way of storing the change that can win is compressed,
// and the smallest kept). The bytes are the same whatever the thread count.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>

#include "tools/animated_export.h"
#include "tools/ordered_tasks.h"
#include "tools/output_file.h"
#include "tools/quantize.h"

namespace yafa::tool {
namespace {

constexpr int64_t kCentisecond = 10;
constexpr int64_t kLongestDelay = 65535;  // what one frame's 16-bit delay field holds
constexpr int kLargestSide = 65535;       // the screen's 16-bit width and height

using Pixels = std::vector<uint32_t>;  // 0x00RRGGBB, width x height

struct Rect {
    int left = 0, top = 0, width = 0, height = 0;
    size_t area() const { return size_t(width) * size_t(height); }
};

// Where current differs from previous; empty when nothing does.
Rect ChangedRect(const uint32_t* previous, const uint32_t* current, int width, int height) {
    int left = width, right = -1, top = height, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const uint32_t* a = previous + size_t(y) * size_t(width);
        const uint32_t* b = current + size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            if (a[x] != b[x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = y;
            }
        }
    }
    if (right < 0) return Rect{};
    return Rect{left, top, right - left + 1, bottom - top + 1};
}

// Up to 256 colours and their entries, looked up once a pixel: open
// addressing in a table four times the size, so that a probe or two finds one.
class ColorIndex {
public:
    ColorIndex() { entry_.fill(-1); }
    // The colour's entry, or -1.
    int Find(uint32_t color) const {
        for (size_t at = Hash(color);; at = (at + 1) & (kSlots - 1)) {
            if (entry_[at] < 0 || key_[at] == color) return entry_[at];
        }
    }
    // Adds a colour not yet present; false when 256 are.
    bool Add(uint32_t color) {
        if (size_ == 256) return false;
        size_t at = Hash(color);
        while (entry_[at] >= 0) at = (at + 1) & (kSlots - 1);
        key_[at] = color;
        entry_[at] = int16_t(size_++);
        return true;
    }
    size_t size() const { return size_; }

private:
    static constexpr size_t kSlots = 1024;
    static size_t Hash(uint32_t c) { return (c * 2654435761u) >> 22; }
    std::array<uint32_t, kSlots> key_{};
    std::array<int16_t, kSlots> entry_;
    size_t size_ = 0;
};

// A frame's rectangle in its own colours: an index into palette per pixel,
// or kShown where the pixel is to stay as the screen shows it.
constexpr int16_t kShown = -1;
struct Colored {
    Rect rect;
    std::vector<uint32_t> palette;
    std::vector<int16_t> index;
    // Quantised frames: the rectangle's own colours, and its pixels that may
    // stay as the screen shows them.
    std::vector<uint32_t> source;
    std::vector<uint8_t> unchanged;
    std::string error;
};

// Stage 1: the rectangle that changed since the frame before (the whole
// frame first) in its own colours when there are few enough (the changed
// pixels' first), else quantised.
Colored ColorFrame(const Pixels* previous, const Pixels& current, int width, int height, bool dither) {
    Colored out;
    out.rect = previous == nullptr ? Rect{0, 0, width, height}
                                   : ChangedRect(previous->data(), current.data(), width, height);
    const Rect& r = out.rect;
    if (r.width == 0) return out;
    Pixels crop;
    std::vector<uint8_t> unchanged;
    crop.reserve(r.area());
    unchanged.reserve(r.area());
    bool anyUnchanged = false;
    for (int y = r.top; y < r.top + r.height; ++y) {
        const size_t row = size_t(y) * size_t(width);
        for (int x = r.left; x < r.left + r.width; ++x) {
            crop.push_back(current[row + size_t(x)]);
            const bool same = previous != nullptr && (*previous)[row + size_t(x)] == current[row + size_t(x)];
            unchanged.push_back(same ? 1 : 0);
            anyUnchanged = anyUnchanged || same;
        }
    }
    // The changed pixels' own colours, in order of appearance, while they fit
    // beside a slot for the unchanged ones.
    const size_t room = anyUnchanged ? 255 : 256;
    ColorIndex own;
    bool exact = true;
    for (size_t i = 0; i < crop.size() && exact; ++i) {
        if (unchanged[i] != 0 || own.Find(crop[i]) >= 0) continue;
        exact = own.size() < room && own.Add(crop[i]);
        if (exact) out.palette.push_back(crop[i]);
    }
    out.index.resize(crop.size());
    if (exact) {
        // Then the unchanged pixels' colours, so that they may be drawn too:
        // all of them, or as many as leave a slot for the rest.
        bool allFit = true;
        for (size_t i = 0; i < crop.size(); ++i) {
            if (unchanged[i] == 0 || own.Find(crop[i]) >= 0) continue;
            if (!own.Add(crop[i])) {
                allFit = false;
                break;
            }
            out.palette.push_back(crop[i]);
        }
        const int usable = allFit ? 256 : 255;
        for (size_t i = 0; i < crop.size(); ++i) {
            const int entry = own.Find(crop[i]);
            out.index[i] = entry >= 0 && entry < usable ? int16_t(entry) : kShown;
        }
        if (!allFit && out.palette.size() > 255) out.palette.resize(255);
        return out;
    }
    out.palette.clear();
    // Quantised, the whole rectangle. Unchanged pixels in long runs may stay
    // as the screen shows them; single ones may not, as holes every few
    // pixels would cost the compressor more than they save.
    constexpr int kLongRun = 16;
    for (size_t start = 0; start < crop.size();) {
        const size_t rowEnd = (start / size_t(r.width) + 1) * size_t(r.width);
        size_t end = start;
        while (end < rowEnd && unchanged[end] != 0) ++end;
        if (end - start < kLongRun) std::fill(unchanged.begin() + ptrdiff_t(start), unchanged.begin() + ptrdiff_t(end), 0);
        start = end == start ? start + 1 : end;
    }
    Quantized q;
    if (!Quantize(crop, r.width, r.height, 256, dither, q, out.error)) return out;
    out.palette = q.palette;
    for (size_t i = 0; i < crop.size(); ++i) out.index[i] = int16_t(q.indices[i]);
    out.source = std::move(crop);
    out.unchanged = std::move(unchanged);
    return out;
}

// Stage 2: what a frame must store. Each pixel of the rectangle either must
// show its colour, may (it shows already), or must stay as it is shown.
enum class Need : uint8_t { kColor, kEither, kKeep };
struct Change {
    Rect rect;  // 1 x 1 with nothing to draw when the screen stays as it is
    std::vector<uint32_t> palette;
    std::vector<int16_t> index;
    std::vector<Need> need;
    int64_t duration = 0;
    std::string error;
};

// The largest difference in one channel.
int ColorError(uint32_t a, uint32_t b) {
    int worst = 0;
    for (int shift : {16, 8, 0}) worst = std::max(worst, std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)));
    return worst;
}

// screen: what the file shows after the frames before; updated to what it
// shows after this one. A quantised pixel that may stay stays when the
// screen shows it no further from its colour, if enough of them do and the
// colours drawn leave a table slot for transparency: else the frame is
// drawn whole, as the quantiser made it.
Change PlanChange(Colored&& c, Pixels& screen, bool first, int width) {
    Change out;
    out.error = std::move(c.error);
    if (!out.error.empty()) return out;
    const Rect& r = c.rect;
    std::vector<Need> need(r.area(), Need::kKeep);
    std::vector<uint8_t> stays(r.area(), 0);
    std::array<bool, 256> drawn{};
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            const size_t i = size_t(y) * size_t(r.width) + size_t(x);
            if (c.index[i] == kShown) continue;
            const uint32_t shown = screen[size_t(r.top + y) * size_t(width) + size_t(r.left + x)];
            const uint32_t color = c.palette[size_t(c.index[i])];
            if (!first && color == shown) {
                need[i] = Need::kEither;
            } else if (!first && !c.unchanged.empty() && c.unchanged[i] != 0 &&
                       ColorError(shown, c.source[i]) <= ColorError(color, c.source[i])) {
                stays[i] = 1;
            } else {
                need[i] = Need::kColor;
                drawn[size_t(c.index[i])] = true;
            }
        }
    }
    // A few pixels kept are holes that cost the compressor more than they
    // save; and transparency needs a table slot the drawn colours leave free.
    const size_t kept = size_t(std::count(stays.begin(), stays.end(), 1));
    if (kept > 0 && (kept * 32 < stays.size() || std::count(drawn.begin(), drawn.end(), true) == 256)) {
        for (size_t i = 0; i < need.size(); ++i) {
            if (stays[i] != 0) need[i] = Need::kColor;
        }
    }
    int left = r.left + r.width, right = -1, top = r.top + r.height, bottom = -1;
    for (int y = 0; y < r.height; ++y) {
        for (int x = 0; x < r.width; ++x) {
            if (need[size_t(y) * size_t(r.width) + size_t(x)] != Need::kColor) continue;
            left = std::min(left, r.left + x);
            right = std::max(right, r.left + x);
            top = std::min(top, r.top + y);
            bottom = r.top + y;
        }
    }
    if (right < 0) {
        out.rect = Rect{0, 0, 1, 1};
        out.index = {kShown};
        out.need = {Need::kKeep};
        return out;
    }
    out.rect = Rect{left, top, right - left + 1, bottom - top + 1};
    out.palette = std::move(c.palette);
    out.index.reserve(out.rect.area());
    out.need.reserve(out.rect.area());
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const size_t i = size_t(y - r.top) * size_t(r.width) + size_t(x - r.left);
            out.index.push_back(c.index[i]);
            out.need.push_back(need[i]);
            if (need[i] == Need::kColor) screen[size_t(y) * size_t(width) + size_t(x)] = out.palette[size_t(c.index[i])];
        }
    }
    return out;
}

struct ColorMapDeleter {
    void operator()(ColorMapObject* m) const { GifFreeMapObject(m); }
};
using ColorMap = std::unique_ptr<ColorMapObject, ColorMapDeleter>;

int TableSize(size_t colors) {
    int size = 2;
    while (size < int(colors)) size *= 2;
    return size;
}

// A GIF colour table holds a power of two entries, at least two.
ColorMap MakeColorMap(const std::vector<uint32_t>& colors) {
    std::vector<GifColorType> entries(size_t(TableSize(colors.size())), GifColorType{0, 0, 0});
    for (size_t i = 0; i < colors.size(); ++i) {
        entries[i] = GifColorType{uint8_t(colors[i] >> 16), uint8_t(colors[i] >> 8), uint8_t(colors[i])};
    }
    return ColorMap(GifMakeMapObject(int(entries.size()), entries.data()));
}

// The colour table of the whole file.
struct GlobalTable {
    std::vector<uint32_t> colors;
    std::unordered_map<uint32_t, uint8_t> slot;
    ColorMap map;

    explicit GlobalTable(std::vector<uint32_t> c) : colors(std::move(c)), map(MakeColorMap(colors)) {
        for (size_t i = 0; i < colors.size(); ++i) slot.emplace(colors[i], uint8_t(i));
    }
};

// One way to store a change: table entries per pixel and the transparent one.
struct Stored {
    std::vector<uint8_t> pixels;
    int transparent = NO_TRANSPARENT_COLOR;
    std::vector<uint32_t> local;  // empty: the global table
};

// The string table of a GIF compressor, as far as the choice of optional
// pixels needs it: which strings it knows, not the codes it writes.
class StringTable {
public:
    explicit StringTable(int symbols) : first_(TableSize(size_t(symbols)) + 2) { Reset(); }

    // Extends the string being matched by symbol when the table knows the
    // result; else the compressor ends the string there and learns the longer one.
    void Add(int symbol) {
        const int known = Find(symbol);
        if (known >= 0) {
            current_ = known;
            return;
        }
        if (current_ >= 0) {
            if (next_ >= kCodes) {
                Reset();
            } else {
                Insert(symbol, next_++);
            }
        }
        current_ = symbol;
    }
    bool Knows(int symbol) const { return current_ < 0 || Find(symbol) >= 0; }
    // The string matched after symbol: the longer one when known, else symbol alone.
    int After(int symbol) const {
        const int known = Find(symbol);
        return known >= 0 ? known : symbol;
    }
    bool KnowsAfter(int string, int symbol) const { return Lookup(string, symbol) >= 0; }

private:
    static constexpr int kCodes = 4095;  // giflib starts again at this code
    static constexpr size_t kSlots = 16384;

    static size_t Hash(uint32_t key) { return (key * 2654435761u) >> 18; }
    int Find(int symbol) const { return current_ < 0 ? symbol : Lookup(current_, symbol); }
    int Lookup(int string, int symbol) const {
        const uint32_t key = uint32_t(string) << 9 | uint32_t(symbol);
        for (size_t at = Hash(key);; at = (at + 1) & (kSlots - 1)) {
            if (code_[at] < 0) return -1;
            if (key_[at] == key) return code_[at];
        }
    }
    void Insert(int symbol, int code) {
        const uint32_t key = uint32_t(current_) << 9 | uint32_t(symbol);
        size_t at = Hash(key);
        while (code_[at] >= 0) at = (at + 1) & (kSlots - 1);
        key_[at] = key;
        code_[at] = int16_t(code);
    }
    void Reset() {
        code_.fill(-1);
        next_ = first_;
        current_ = -1;
    }

    int first_;
    int next_ = 0;
    int current_ = -1;
    std::array<uint32_t, kSlots> key_{};
    std::array<int16_t, kSlots> code_{};
};

// A pixel's value in a way of storing a change: a palette entry, or kShown
// for a transparent pixel.
using Way = std::vector<int16_t>;

// Each optional pixel takes the value that continues the string the
// compressor is matching, or leaves one the next pixel can continue; on a
// tie, the value before it when that is one of its two.
Way MatchedWay(const Change& c) {
    constexpr int kTransparent = 256;
    StringTable table(int(c.palette.size()) + 1);
    Way way;
    way.reserve(c.index.size());
    int before = kTransparent;
    for (size_t i = 0; i < c.index.size(); ++i) {
        const Need n = c.need[i];
        int v = n == Need::kColor ? c.index[i] : kTransparent;
        if (n == Need::kEither) {
            const auto score = [&](int x) {
                int points = table.Knows(x) ? 2 : 0;
                if (i + 1 < c.index.size()) {
                    const int after = table.After(x);
                    const Need m = c.need[i + 1];
                    const bool next = (m != Need::kKeep && table.KnowsAfter(after, c.index[i + 1])) ||
                                      (m != Need::kColor && table.KnowsAfter(after, kTransparent));
                    points += next ? 1 : 0;
                }
                return points;
            };
            const int color = c.index[i];
            const int a = score(color), b = score(kTransparent);
            v = a > b ? color : b > a ? kTransparent : before == color ? color : kTransparent;
        }
        table.Add(v);
        way.push_back(v == kTransparent ? kShown : int16_t(v));
        before = v;
    }
    return way;
}

// The fewest runs of one value: for each pixel and each value it may take,
// the fewest changes of value up to it; then back from the end along the best.
Way FewestRunsWay(const Change& c) {
    const size_t n = c.index.size();
    std::vector<std::array<int16_t, 2>> value(n);
    std::vector<std::array<uint8_t, 2>> from(n);
    std::array<int64_t, 2> cost{0, 0};
    for (size_t i = 0; i < n; ++i) {
        const Need m = c.need[i];
        value[i] = {m == Need::kKeep ? kShown : c.index[i], m == Need::kColor ? c.index[i] : kShown};
        if (i == 0) continue;
        std::array<int64_t, 2> next{};
        for (size_t s2 = 0; s2 < 2; ++s2) {
            next[s2] = INT64_MAX;
            for (size_t s1 = 0; s1 < 2; ++s1) {
                const int64_t k = cost[s1] + (value[i - 1][s1] != value[i][s2] ? 1 : 0);
                if (k < next[s2]) {
                    next[s2] = k;
                    from[i][s2] = uint8_t(s1);
                }
            }
        }
        cost = next;
    }
    Way way(n);
    size_t state = cost[1] <= cost[0] ? 1 : 0;
    for (size_t i = n; i-- > 0;) {
        way[i] = value[i][state];
        state = from[i][state];
    }
    return way;
}

// The ways worth compressing, each once: opaque wherever the screen allows,
// transparent wherever it allows, matched, and fewest runs.
std::vector<Way> Ways(const Change& c) {
    Way opaque, clear;
    bool canBeOpaque = true;
    for (size_t i = 0; i < c.index.size(); ++i) {
        canBeOpaque = canBeOpaque && c.need[i] != Need::kKeep;
        opaque.push_back(c.index[i]);
        clear.push_back(c.need[i] == Need::kColor ? c.index[i] : kShown);
    }
    std::vector<Way> ways;
    if (canBeOpaque) ways.push_back(std::move(opaque));
    // When the pixels that must be drawn use all 256 entries, no table has
    // room for a transparent one.
    std::array<bool, 256> drawn{};
    for (size_t i = 0; i < c.index.size(); ++i) {
        if (c.need[i] == Need::kColor) drawn[size_t(c.index[i])] = true;
    }
    if (canBeOpaque && std::count(drawn.begin(), drawn.end(), true) == 256) return ways;
    for (Way w : {std::move(clear), MatchedWay(c), FewestRunsWay(c)}) {
        if (std::find(ways.begin(), ways.end(), w) == ways.end()) ways.push_back(std::move(w));
    }
    return ways;
}

// The way in the global table: every colour must be in it, and a transparent
// pixel needs an entry that no pixel uses.
std::optional<Stored> InGlobal(const Way& way, const Change& c, const GlobalTable& global) {
    std::array<int, 256> slotOf;
    slotOf.fill(-1);
    std::vector<bool> used(size_t(TableSize(global.colors.size())), false);
    bool anyTransparent = false;
    Stored s;
    s.pixels.reserve(way.size());
    for (int16_t v : way) {
        if (v == kShown) {
            anyTransparent = true;
            s.pixels.push_back(0);
            continue;
        }
        int& slot = slotOf[size_t(v)];
        if (slot < 0) {
            const auto it = global.slot.find(c.palette[size_t(v)]);
            if (it == global.slot.end()) return std::nullopt;
            slot = it->second;
            used[size_t(slot)] = true;
        }
        s.pixels.push_back(uint8_t(slot));
    }
    if (anyTransparent) {
        const auto free = std::find(used.begin(), used.end(), false);
        if (free == used.end()) return std::nullopt;
        s.transparent = int(free - used.begin());
        for (size_t i = 0; i < way.size(); ++i) {
            if (way[i] == kShown) s.pixels[i] = uint8_t(s.transparent);
        }
    }
    return s;
}

// The way in a table of its own: the colours it uses, then the transparent entry.
std::optional<Stored> InLocal(const Way& way, const Change& c) {
    std::array<int, 256> slotOf;
    slotOf.fill(-1);
    Stored s;
    s.pixels.reserve(way.size());
    bool anyTransparent = false;
    for (int16_t v : way) {
        if (v == kShown) {
            anyTransparent = true;
            continue;
        }
        int& slot = slotOf[size_t(v)];
        if (slot < 0) {
            slot = int(s.local.size());
            s.local.push_back(c.palette[size_t(v)]);
        }
    }
    if (anyTransparent) {
        if (s.local.size() == 256) return std::nullopt;
        s.transparent = int(s.local.size());
        s.local.push_back(0);
    }
    for (int16_t v : way) s.pixels.push_back(v == kShown ? uint8_t(s.transparent) : uint8_t(slotOf[size_t(v)]));
    return s;
}

// GIF data in memory, through giflib's own writer.
int AppendBytes(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

struct Encoded {
    std::vector<uint8_t> bytes;  // graphic control, image and data blocks, as the file holds them
    std::string error;
};

// giflib keeps a copy of the last local table and drops it unfreed when the
// next image comes without one.
void DropLocalTable(GifFileType* gif) {
    if (gif->Image.ColorMap != nullptr) {
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
    }
}

bool PutImage(GifFileType* gif, const Rect& r, const Stored& s, int64_t delay) {
    GraphicsControlBlock gcb{};
    gcb.DisposalMode = DISPOSE_DO_NOT;
    gcb.UserInputFlag = false;
    gcb.DelayTime = int(std::min(delay, kLongestDelay));
    gcb.TransparentColor = s.transparent;
    GifByteType ext[4];
    const size_t extLen = EGifGCBToExtension(&gcb, ext);
    const ColorMap local = s.local.empty() ? nullptr : MakeColorMap(s.local);
    if (local == nullptr) DropLocalTable(gif);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(extLen), ext) != GIF_OK ||
        EGifPutImageDesc(gif, r.left, r.top, r.width, r.height, false, local.get()) != GIF_OK) {
        return false;
    }
    std::vector<GifPixelType> row(size_t(r.width));
    for (int y = 0; y < r.height; ++y) {
        std::copy_n(s.pixels.begin() + ptrdiff_t(y) * r.width, r.width, row.begin());
        if (EGifPutLine(gif, row.data(), r.width) != GIF_OK) return false;
    }
    // A delay beyond one frame's field goes on in transparent 1 x 1 frames.
    if (delay > kLongestDelay) return PutImage(gif, Rect{0, 0, 1, 1}, Stored{{0}, 0, {}}, delay - kLongestDelay);
    return true;
}

// One image (and the 1 x 1 frames a long delay needs) compressed on its own:
// written as the only frame of a file in memory whose screen has the global
// table, then cut out of it.
Encoded EncodeImage(const Rect& r, const Stored& s, int64_t delay, const GlobalTable& global, int width, int height) {
    Encoded out;
    int code = 0;
    GifFileType* gif = EGifOpen(&out.bytes, AppendBytes, &code);
    if (gif == nullptr) {
        out.error = std::string("GIF encoder: ") + GifErrorString(code);
        return out;
    }
    EGifSetGifVersion(gif, true);
    bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, global.map.get()) == GIF_OK;
    const size_t header = out.bytes.size();
    ok = ok && PutImage(gif, r, s, delay);
    if (!ok) out.error = std::string("GIF encoder: ") + GifErrorString(gif->Error);
    ok = EGifCloseFile(gif, &code) == GIF_OK && ok;
    if (!ok && out.error.empty()) out.error = std::string("GIF encoder: ") + GifErrorString(code);
    if (ok) {
        // Less the file's header and its trailer byte.
        out.bytes.erase(out.bytes.begin(), out.bytes.begin() + ptrdiff_t(header));
        out.bytes.pop_back();
    }
    return out;
}

// Stage 3: every way the change can be stored, compressed; the smallest wins,
// the first of equals.
Encoded EncodeChange(const Change& c, const GlobalTable& global, int width, int height) {
    if (!c.error.empty()) return Encoded{{}, c.error};
    std::optional<Encoded> best;
    for (const Way& way : Ways(c)) {
        for (const std::optional<Stored>& s : {InGlobal(way, c, global), InLocal(way, c)}) {
            if (!s) continue;
            Encoded e = EncodeImage(c.rect, *s, c.duration, global, width, height);
            if (!e.error.empty()) return e;
            if (!best || e.bytes.size() < best->bytes.size()) best = std::move(e);
        }
    }
    if (!best) return Encoded{{}, "GIF encoder: no colour table holds a frame"};
    return std::move(*best);
}

// The colours of all the frames, in order of appearance, when they fit one
// table: read once through before the export.
std::optional<std::vector<uint32_t>> SharedColors(Animation& anim, const std::vector<int32_t>& frames) {
    const size_t pixels = size_t(anim.width) * size_t(anim.height);
    ColorIndex seen;
    std::vector<uint32_t> colors;
    for (int32_t index : frames) {
        const Frame frame = anim.Load(index);
        if (!frame) return std::nullopt;
        for (size_t i = 0; i < pixels; ++i) {
            const uint32_t c = frame.rgb()[i];
            if (seen.Find(c) >= 0) continue;
            if (!seen.Add(c)) return std::nullopt;
            colors.push_back(c);
        }
    }
    return colors;
}

class GifWriter {
public:
    GifWriter(const Animation& anim, const Options& options, std::optional<std::vector<uint32_t>> shared,
              OutputFile& out)
        : width_(anim.width),
          height_(anim.height),
          options_(options),
          out_(out),
          pool_(options.jobs),
          colored_(pool_, size_t(2 * pool_.jobs())),
          encoded_(pool_, size_t(2 * pool_.jobs())) {
        if (shared) global_ = std::make_shared<const GlobalTable>(std::move(*shared));
    }
    ~GifWriter() {
        if (gif_ != nullptr) EGifCloseFile(gif_, nullptr);
    }
    GifWriter(const GifWriter&) = delete;
    GifWriter& operator=(const GifWriter&) = delete;

    bool Add(const TimedFrame& frame, std::string& error);
    bool Close(std::string& error);

private:
    bool Plan(std::string& error);
    bool Write(std::string& error);
    bool Start(std::string& error);

    int width_, height_;
    const Options& options_;
    OutputFile& out_;  // opened before any frame was decoded; the caller commits it
    WorkerPool pool_;
    OrderedTasks<Colored> colored_;
    OrderedTasks<Encoded> encoded_;
    std::shared_ptr<const Pixels> previous_;  // the last frame given, as the source had it
    std::deque<int64_t> durations_;           // of the frames still being coloured
    Pixels screen_;                           // what the file shows after the frames planned
    std::shared_ptr<const GlobalTable> global_;
    GifFileType* gif_ = nullptr;
};

bool GifWriter::Add(const TimedFrame& frame, std::string& error) {
    auto current = std::make_shared<const Pixels>(frame.rgb, frame.rgb + size_t(width_) * size_t(height_));
    colored_.Submit([previous = previous_, current, w = width_, h = height_, dither = options_.dither] {
        return ColorFrame(previous.get(), *current, w, h, dither);
    });
    previous_ = std::move(current);
    durations_.push_back(frame.duration);
    while (colored_.full()) {
        if (!Plan(error)) return false;
    }
    return true;
}

// The oldest coloured frame through stage 2, then on to stage 3.
bool GifWriter::Plan(std::string& error) {
    Colored colored = colored_.TakeOldest();
    const bool first = screen_.empty();
    if (first) screen_.assign(size_t(width_) * size_t(height_), 0);
    auto change = std::make_shared<Change>(PlanChange(std::move(colored), screen_, first, width_));
    change->duration = durations_.front();
    durations_.pop_front();
    if (!change->error.empty()) {
        error = change->error;
        return false;
    }
    // Without one table for all the frames, the first frame's colours are the file's.
    if (global_ == nullptr) global_ = std::make_shared<const GlobalTable>(change->palette);
    encoded_.Submit([change, global = global_, w = width_, h = height_] { return EncodeChange(*change, *global, w, h); });
    while (encoded_.full()) {
        if (!Write(error)) return false;
    }
    return true;
}

int WriteToFile(GifFileType* gif, const GifByteType* bytes, int count) {
    return int(std::fwrite(bytes, 1, size_t(count), static_cast<std::FILE*>(gif->UserData)));
}

// The screen, the global colour table and the loop count.
bool GifWriter::Start(std::string& error) {
    int code = 0;
    gif_ = EGifOpen(out_.stream(), WriteToFile, &code);
    if (gif_ == nullptr) {
        error = "cannot write " + options_.output + " (" + GifErrorString(code) + ")";
        return false;
    }
    EGifSetGifVersion(gif_, true);
    bool ok = EGifPutScreenDesc(gif_, width_, height_, 8, 0, global_->map.get()) == GIF_OK;
    // Played once: no loop block. N times: N - 1 repeats after the first play.
    if (ok && options_.loop != 1) {
        const int repeats = options_.loop == 0 ? 0 : options_.loop - 1;
        const uint8_t loop[3] = {1, uint8_t(repeats), uint8_t(repeats >> 8)};
        ok = EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
             EGifPutExtensionBlock(gif_, 11, "NETSCAPE2.0") == GIF_OK &&
             EGifPutExtensionBlock(gif_, 3, loop) == GIF_OK && EGifPutExtensionTrailer(gif_) == GIF_OK;
    }
    if (!ok) error = "cannot write " + options_.output + " (" + GifErrorString(gif_->Error) + ")";
    return ok;
}

// The oldest encoded frame into the file, between giflib's header and trailer.
bool GifWriter::Write(std::string& error) {
    const Encoded e = encoded_.TakeOldest();
    if (!e.error.empty()) {
        error = e.error;
        return false;
    }
    if (gif_ == nullptr && !Start(error)) return false;
    std::fwrite(e.bytes.data(), 1, e.bytes.size(), out_.stream());
    return true;
}

bool GifWriter::Close(std::string& error) {
    while (!colored_.empty()) {
        if (!Plan(error)) return false;
    }
    while (!encoded_.empty()) {
        if (!Write(error)) return false;
    }
    if (gif_ == nullptr) {
        error = "no frames to write to " + options_.output;
        return false;
    }
    int code = 0;
    GifFileType* gif = gif_;
    gif_ = nullptr;
    if (EGifCloseFile(gif, &code) != GIF_OK) {
        error = "cannot write " + options_.output + " (" + GifErrorString(code) + ")";
        return false;
    }
    return true;
}

}  // namespace

void ExportGif(Animation& anim, const std::vector<int32_t>& frames, const Options& options, OutputFile& out) {
    if (anim.width > kLargestSide || anim.height > kLargestSide) {
        Fail(options.file + " is " + std::to_string(anim.width) + " x " + std::to_string(anim.height) +
             " pixels; GIF holds at most " + std::to_string(kLargestSide) + " x " + std::to_string(kLargestSide));
    }
    GifWriter writer(anim, options, SharedColors(anim, frames), out);
    FeedFrames(anim, frames, kCentisecond,
               [&](const TimedFrame& frame, std::string& error) { return writer.Add(frame, error); });
    std::string error;
    if (!writer.Close(error)) Fail(error);
}

}  // namespace yafa::tool
