/*
 * Builds a delta frame plane by plane: a plane is cut into columns one unit wide, and each column
 * becomes a list of skip, copy and repeat ops plus the data they use. The ops come from a shortest
 * path down the rows, with the bytes written as the cost. EncodeDelta joins the column lists of a
 * plane, stores equal lists once, and records their offsets in a 64-byte table at the front. It
 * gives up when a column needs too many ops or a change lies where no column reaches.
 */
#include "encode/delta_encoder.h"

#include <algorithm>
#include <cstring>

namespace yafa::encode {
namespace {

// These limits follow from the op bytes: 1 to 127 is a skip, 129 to 255 a copy of 1 to 127 rows,
// and 0 announces a repeat whose row count has a byte of its own.
constexpr int kLongestSkip = 127;
constexpr int kLongestCopy = 127;
constexpr int kLongestRepeat = 255;
// The op count in front of each column's ops is a single byte.
constexpr unsigned kMostOps = 255;

// Costs in bytes are scaled by kOpWeight so that the op count breaks ties:
// a column has at most 65,535 rows, hence fewer ops than kOpWeight.
constexpr int64_t kOpWeight = 65536;

enum class Op : uint8_t { Skip, Copy, Repeat };

// Window minimum over the positions i that an op may start from, as the
// shortest path moves down the column: positions enter at the back and
// leave at the front, the front always holds the lowest key.
class MinWindow {
public:
    // One slot more than the longest op, because a new position is pushed before the one now too
    // far away is dropped.
    explicit MinWindow(size_t capacity) : slots_(capacity + 1) {}
    void Clear() { head_ = tail_ = 0; }
    // An older entry whose key is no lower can never win again, since it also leaves the window
    // first. Keys 5, 7 and then 6 leave 5 and 6. On a tie the newer position stays, which means
    // the shorter op.
    void Push(int position, int64_t key) {
        while (tail_ > head_ && slots_[(tail_ - 1) % slots_.size()].key >= key) --tail_;
        slots_[tail_++ % slots_.size()] = {position, key};
    }
    void DropBelow(int position) {
        while (tail_ > head_ && slots_[head_ % slots_.size()].position < position) ++head_;
    }
    bool Empty() const { return tail_ == head_; }
    int FrontPosition() const { return slots_[head_ % slots_.size()].position; }
    int64_t FrontKey() const { return slots_[head_ % slots_.size()].key; }

private:
    struct Slot {
        int position = 0;
        int64_t key = 0;
    };
    std::vector<Slot> slots_;
    size_t head_ = 0, tail_ = 0;
};

struct Step {
    Op op = Op::Copy;
    int from = 0;
};

// Shortest path over cursor positions 0..end with ops charged
// (bytes + penalty) x kOpWeight + 1 each; fills steps and returns the ops used.
unsigned ShortestPath(const std::vector<uint8_t>& unchanged, const std::vector<uint8_t>& sameAsAbove, int end, int unit,
                      int64_t penalty, std::vector<Step>& steps) {
    std::vector<int64_t> cost(size_t(end) + 1, 0);
    std::vector<unsigned> ops(size_t(end) + 1, 0);
    steps.assign(size_t(end) + 1, Step{});
    const int64_t unitCost = int64_t(unit) * kOpWeight;
    const int64_t opCost = (1 + penalty) * kOpWeight + 1;
    MinWindow skips(kLongestSkip), copies(kLongestCopy), repeats(kLongestRepeat);
    for (int j = 1; j <= end; ++j) {
        const int i = j - 1;  // the newest position an op to j can start from
        // A copy's cost grows with its length, so the share of i goes into the key and that of j
        // is added later: with unit 2, rows 3 to 10 cost -6 + 20 = 14 data bytes. This window is
        // never empty, so every position can be reached.
        copies.Push(i, cost[size_t(i)] - int64_t(i) * unitCost);
        if (unchanged[size_t(i)]) {
            skips.Push(i, cost[size_t(i)]);
        } else {
            // A skip cannot cross a changed row, so all earlier starts are lost.
            skips.Clear();
        }
        // A repeat writes one unit to all its rows, so a row unlike the one above rules out every
        // earlier start. The row is still pushed afterwards, as the first of a new run.
        if (i == 0 || !sameAsAbove[size_t(i)]) repeats.Clear();
        repeats.Push(i, cost[size_t(i)]);
        copies.DropBelow(j - kLongestCopy);
        skips.DropBelow(j - kLongestSkip);
        repeats.DropBelow(j - kLongestRepeat);

        int64_t best = copies.FrontKey() + int64_t(j) * unitCost + opCost;
        Step step{Op::Copy, copies.FrontPosition()};
        if (!skips.Empty() && skips.FrontKey() + opCost < best) {
            best = skips.FrontKey() + opCost;
            step = {Op::Skip, skips.FrontPosition()};
        }
        // A repeat needs a second op byte and one data unit. For five equal changed rows of one
        // byte that is 3 bytes against 6 for a copy; for two rows both take 3, and the strict
        // comparison keeps the copy.
        if (!repeats.Empty() && repeats.FrontKey() + opCost + kOpWeight + unitCost < best) {
            best = repeats.FrontKey() + opCost + kOpWeight + unitCost;
            step = {Op::Repeat, repeats.FrontPosition()};
        }
        cost[size_t(j)] = best;
        steps[size_t(j)] = step;
        ops[size_t(j)] = ops[size_t(step.from)] + 1;
    }
    return ops[size_t(end)];
}

}  // namespace

// For a width of 40 a row has 6 bytes: unit 1 gives 6 columns, unit 2 gives 2 and unit 4 gives 1,
// so the last two cover just 4 bytes.
int DeltaColumns(int width, int unit) {
    if (unit == 2) return width / 16;
    if (unit == 4) return width / 32;
    return ((width + 15) / 16) * 2;
}

bool EncodeColumn(const uint8_t* before, const uint8_t* after, size_t stride, int height, int unit, ColumnCode& out) {
    out = ColumnCode{};
    const size_t u = size_t(unit);
    auto at = [&](const uint8_t* base, int y) { return base + size_t(y) * stride; };
    std::vector<uint8_t> unchanged(static_cast<size_t>(height)), sameAsAbove(static_cast<size_t>(height));
    int end = 0;  // rows from end on need nothing
    for (int y = 0; y < height; ++y) {
        unchanged[size_t(y)] = std::memcmp(at(before, y), at(after, y), u) == 0;
        sameAsAbove[size_t(y)] = y > 0 && std::memcmp(at(after, y - 1), at(after, y), u) == 0;
        if (!unchanged[size_t(y)]) end = y + 1;
    }
    if (end == 0) return true;

    // The shortest list may hold too many ops: charge each op more until it fits.
    std::vector<Step> steps;
    // The penalty steers the choice towards fewer, longer ops and is never written out. It doubles
    // from 1, and 2^21 is the last value tried before the column is given up.
    int64_t penalty = 0;
    while (ShortestPath(unchanged, sameAsAbove, end, unit, penalty, steps) > kMostOps) {
        if (penalty > (int64_t{1} << 20)) return false;
        penalty = penalty == 0 ? 1 : penalty * 2;
    }
    std::vector<std::pair<Step, int>> path;  // each op with the position it ends at
    // Each step knows only where it came from, so the path is collected from the end and then
    // reversed.
    for (int j = end; j > 0; j = steps[size_t(j)].from) path.emplace_back(steps[size_t(j)], j);
    std::reverse(path.begin(), path.end());
    for (const auto& [step, to] : path) {
        const int rows = to - step.from;
        switch (step.op) {
            case Op::Skip: out.ops.push_back(uint8_t(rows)); break;
            case Op::Copy:
                out.ops.push_back(uint8_t(128 + rows));
                for (int y = step.from; y < to; ++y) out.data.insert(out.data.end(), at(after, y), at(after, y) + u);
                break;
            case Op::Repeat:
                out.ops.push_back(0);
                out.ops.push_back(uint8_t(rows));
                out.data.insert(out.data.end(), at(after, step.from), at(after, step.from) + u);
                break;
        }
    }
    out.count = unsigned(path.size());
    return true;
}

std::optional<std::vector<uint8_t>> EncodeDelta(std::span<const uint8_t> before, std::span<const uint8_t> after,
                                                int width, int height, int depth, int unit) {
    const size_t rowBytes = size_t((width + 15) / 16) * 2;
    const int columns = DeltaColumns(width, unit);
    const size_t reach = size_t(columns) * size_t(unit);
    const size_t planeBytes = size_t(height) * rowBytes;
    // Sixteen big-endian words: op offsets for planes 0 to 7, then their data offsets. Lists start
    // at byte 64, so a word left at 0 cannot be mistaken for an offset.
    std::vector<uint8_t> frame(64, 0);
    auto setWord = [&](int index, size_t value) {
        for (int k = 0; k < 4; ++k) frame[size_t(4 * index + k)] = uint8_t(value >> (24 - 8 * k));
    };
    struct Lists {
        std::vector<uint8_t> ops, data;
        size_t opOffset = 0, dataOffset = 0;
    };
    std::vector<Lists> written;
    for (int p = 0; p < depth && p < 8; ++p) {
        const uint8_t* b = before.data() + size_t(p) * planeBytes;
        const uint8_t* a = after.data() + size_t(p) * planeBytes;
        if (std::memcmp(a, b, planeBytes) == 0) continue;
        for (size_t y = 0; y < size_t(height); ++y) {
            // With width 48 and unit 4 the single column covers 4 of the 6 row bytes; a change in
            // the other 2 cannot be expressed with this unit.
            if (std::memcmp(a + y * rowBytes + reach, b + y * rowBytes + reach, rowBytes - reach) != 0) {
                return std::nullopt;
            }
        }
        Lists lists;
        ColumnCode column;
        for (int c = 0; c < columns; ++c) {
            const size_t first = size_t(c) * size_t(unit);
            if (!EncodeColumn(b + first, a + first, rowBytes, height, unit, column)) return std::nullopt;
            // This counts ops, not bytes: a repeat counts once though it takes two op bytes.
            lists.ops.push_back(uint8_t(column.count));
            lists.ops.insert(lists.ops.end(), column.ops.begin(), column.ops.end());
            lists.data.insert(lists.data.end(), column.data.begin(), column.data.end());
        }
        // Ops and data are looked up separately, so a plane may share its ops with one plane and
        // its data with another, or just one of the two.
        const auto sameOps = std::find_if(written.begin(), written.end(), [&](const Lists& l) { return l.ops == lists.ops; });
        if (sameOps != written.end()) {
            lists.opOffset = sameOps->opOffset;
        } else {
            lists.opOffset = frame.size();
            frame.insert(frame.end(), lists.ops.begin(), lists.ops.end());
        }
        const auto sameData =
            std::find_if(written.begin(), written.end(), [&](const Lists& l) { return l.data == lists.data; });
        if (sameData != written.end()) {
            lists.dataOffset = sameData->dataOffset;
        } else {
            lists.dataOffset = frame.size();
            frame.insert(frame.end(), lists.data.begin(), lists.data.end());
        }
        setWord(p, lists.opOffset);
        setWord(p + 8, lists.dataOffset);
        written.push_back(std::move(lists));
    }
    return frame;
}

}  // namespace yafa::encode
