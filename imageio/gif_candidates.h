// GIF export: the candidate encodings of a planned change. Pixels that may
// either show their colour or stay as shown can take either value; each
// candidate settles them one way, and the compressor decides which is smallest.
#pragma once

#include <cstdint>
#include <vector>

#include "imageio/gif_change_plan.h"

namespace yafa::imageio {

// Each pixel's value in one candidate: a palette entry, or kShown for a
// transparent pixel.
using Candidate = std::vector<int16_t>;

// Each optional pixel takes the value that continues the string the
// compressor is matching, or leaves one the next pixel can continue; on a
// tie, the value before it when that is one of its two.
Candidate StringMatchingCandidate(const PlannedChange& c);

// The fewest runs of one value: for each pixel and each value it may take,
// the fewest changes of value up to it; then back from the end along the best.
Candidate FewestRunsCandidate(const PlannedChange& c);

// The candidates worth compressing, each once: opaque wherever the screen
// allows, transparent wherever it allows, string matching, and fewest runs.
std::vector<Candidate> CandidatesWorthTrying(const PlannedChange& c);

}  // namespace yafa::imageio
