/*
 * Turns frame delays in milliseconds into whole units of an output format and passes the frames to
 * a writer. FeedFrames gathers the delays, has RoundedDurations convert them, then loads and
 * writes only frames that last at least one unit.
 */
#include "tools/animated_export.h"

#include "tools/progress.h"

namespace yafa::tool {
namespace {

int64_t RoundedUnits(int64_t ms, int64_t unitMs) { return (ms + unitMs / 2) / unitMs; }

}  // namespace

// Rounds the running total, not each delay, so errors do not add up. Three delays of 15 ms in 10
// ms units give totals 2, 3 and 5, hence durations 2, 1 and 2. Negative delays count as 0.
std::vector<int64_t> RoundedDurations(const std::vector<int64_t>& delaysMs, int64_t unitMs) {
    std::vector<int64_t> out;
    out.reserve(delaysMs.size());
    int64_t total = 0;
    for (int64_t delay : delaysMs) {
        const int64_t before = RoundedUnits(total, unitMs);
        total += delay > 0 ? delay : 0;
        out.push_back(RoundedUnits(total, unitMs) - before);
    }
    return out;
}

void FeedFrames(Animation& anim, const std::vector<int32_t>& frames, int64_t unitMs, const FrameWriter& write) {
    std::vector<int64_t> delays;
    delays.reserve(frames.size());
    for (int32_t index : frames) delays.push_back(anim.Delay(index));
    const std::vector<int64_t> durations = RoundedDurations(delays, unitMs);
    bool anyShown = false;
    for (int64_t d : durations) anyShown = anyShown || d > 0;

    std::vector<uint32_t> black;
    Progress progress("exporting", int(frames.size()));
    for (size_t i = 0; i < frames.size(); ++i) {
        // Without any time to show, the last frame alone stands for the animation.
        const bool kept = anyShown ? durations[i] > 0 : i + 1 == frames.size();
        if (kept) {
            const Frame frame = anim.Load(frames[i]);
            // A frame that fails to load is written as black and keeps its time.
            if (!frame && black.empty()) black.assign(size_t(anim.width) * size_t(anim.height), 0);
            std::string error;
            if (!write(TimedFrame{frames[i], frame ? frame.rgb() : black.data(), durations[i]}, error)) Fail(error);
        }
        progress.Step(int(i + 1));
    }
}

}  // namespace yafa::tool
