/*
 * Turns delays into TTBL entries frame by frame, steering by running totals of asked and reported
 * time so that rounding errors do not add up.
 */
#include "writer/frame_timing.h"

#include <algorithm>
#include <cstdlib>

namespace yafa::writer {

int32_t ReadBackMs(uint32_t entry) { return int32_t(double(entry) / 50.0 * 1000.0); }

FrameTiming ChooseTiming(const std::vector<int64_t>& delaysMs) {
    FrameTiming t;
    int64_t source = 0, shown = 0;
    for (int64_t delay : delaysMs) {
        source += std::max<int64_t>(delay, 0);
        // Delays of 33, 33, 33 leave wants of 33, 26, 39 and give entries 2, 1, 2.
        const int64_t want = source - shown;
        const int64_t guess = std::clamp<int64_t>((want + 10) / 20, 1, 65535);
        int64_t best = guess;
        // ReadBackMs truncates, so the neighbours are tried too; a tie keeps the guess.
        for (int64_t e = std::max<int64_t>(guess - 1, 1); e <= std::min<int64_t>(guess + 1, 65535); ++e) {
            if (std::llabs(ReadBackMs(uint32_t(e)) - want) < std::llabs(ReadBackMs(uint32_t(best)) - want)) best = e;
        }
        if (want < 10) ++t.stretched;
        t.entries.push_back(uint16_t(best));
        t.shownMs.push_back(ReadBackMs(uint32_t(best)));
        shown += t.shownMs.back();
        t.worstDriftMs = std::max<int64_t>(t.worstDriftMs, std::llabs(shown - source));
    }
    // all_of is true for no frames, hence the empty check.
    t.uniform = !t.entries.empty() &&
                std::all_of(t.entries.begin(), t.entries.end(), [&](uint16_t e) { return e == t.entries[0]; });
    return t;
}

}  // namespace yafa::writer
