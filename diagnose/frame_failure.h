// The words for frames that could not be decoded or lie past the end of
// the file, as far as the file shows why.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "diagnose/file_probe.h"

namespace yafa::diagnose {

// Why the plug-in could not decode frame index, as far as the file shows.
std::string ExplainFrameFailure(const Inspection& look, int32_t index);
// "frame 7 of FILE could not be decoded: why", for frames that failed.
std::string DescribeFrameFailure(const std::string& path, const Inspection& look, const std::vector<int32_t>& frames);

// One line naming the frames among chosen that lie past the end of the file
// or are among failed, with what became of the failed ones (failedOutcome:
// "left out", "shown black"); empty when there are none.
std::string DamageWarning(const std::string& path, const Inspection& look, const std::vector<int32_t>& chosen,
                          const std::set<int32_t>& failed, const std::string& failedOutcome);

// "5, 7-9, 12": frame numbers with runs shortened to ranges.
std::string FrameRanges(const std::vector<int32_t>& frames);

}  // namespace yafa::diagnose
