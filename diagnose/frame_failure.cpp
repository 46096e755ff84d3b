/*
 * Turns frame numbers and an Inspection into the sentences shown for damaged files.
 * ExplainFrameFailure picks one cause for one frame, and the other sentence builders take the
 * cause of their first frame to speak for the whole list. FrameRanges writes the numbers, so it
 * expects them in ascending order to find runs. The functions share no state and read no file
 * themselves.
 */
#include "diagnose/frame_failure.h"

#include "format/yafa_format.h"

namespace yafa::diagnose {

std::string ExplainFrameFailure(const Inspection& look, int32_t frame) {
    // A negative frame becomes a huge index here, fails the size tests below and ends at the
    // general answer.
    const auto index = size_t(frame);
    if (!look.hasProf && !HasFixedFrames(int32_t(look.flags), int32_t(look.frameMode))) {
        return "the file has no PROF frame table, without which its frames cannot be found";
    }
    if (index < look.frames.size() && look.frames[index].pastEnd) {
        return "the file ends before the frame does";
    }
    if (index < look.frames.size() && look.frames[index].kind == "S404" && !look.hasProf) {
        return "an S404 frame needs the PROF frame table for its size";
    }
    if (index < look.frames.size() && look.frames[index].kind == "XPKF") {
        return "its XPKF " + look.frames[index].packer + " data are damaged or use an unknown packer";
    }
    return "damaged or unsupported frame data";
}

std::string FrameRanges(const std::vector<int32_t>& frames) {
    std::string out;
    // For 5, 7, 8, 9, 12 the second pass starts at i = 1, moves j to 3 and writes "7-9"; a run of
    // two, such as 7, 8, keeps its comma.
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j + 1 < frames.size() && frames[j + 1] == frames[j] + 1) ++j;
        out += (out.empty() ? "" : ", ") + std::to_string(frames[i]);
        if (j > i) out += (j == i + 1 ? ", " : "-") + std::to_string(frames[j]);
        i = j + 1;
    }
    return out;
}

std::string DescribeFrameFailure(const std::string& path, const Inspection& look, const std::vector<int32_t>& frames) {
    // frames must hold at least one number, since front() is read.
    return (frames.size() == 1 ? "frame " : "frames ") + FrameRanges(frames) + " of " + path +
           " could not be decoded: " + ExplainFrameFailure(look, frames.front());
}

std::string DamageWarning(const std::string& path, const Inspection& look, const std::vector<int32_t>& chosen,
                          const std::set<int32_t>& failed, const std::string& failedOutcome) {
    std::vector<int32_t> cut, broken;
    // The set sorts the numbers and drops repeats, as FrameRanges needs.
    for (int32_t i : std::set<int32_t>(chosen.begin(), chosen.end())) {
        // Tested first, so a failed frame that also lies past the end is reported once, as failed.
        if (failed.count(i) != 0) {
            broken.push_back(i);
        } else if (i >= 0 && size_t(i) < look.frames.size() && look.frames[size_t(i)].pastEnd) {
            cut.push_back(i);
        }
    }
    std::string warning;
    const auto frames = [](const std::vector<int32_t>& list) {
        return (list.size() == 1 ? "frame " : "frames ") + FrameRanges(list);
    };
    if (!cut.empty()) {
        warning = frames(cut) + " of " + path + (cut.size() == 1 ? " lies" : " lie") + " past its end (the file has " +
                  std::to_string(look.fileSize) + " bytes) and " + (cut.size() == 1 ? "was" : "were") +
                  " decoded from zero-filled data";
    }
    if (!broken.empty()) {
        warning += (warning.empty() ? frames(broken) + " of " + path : "; " + frames(broken)) +
                   " could not be decoded (" + ExplainFrameFailure(look, broken.front()) + ") and " +
                   (broken.size() == 1 ? "was " : "were ") + failedOutcome;
    }
    return warning;
}

}  // namespace yafa::diagnose
