/*
 * Redraws a one-line bar in place on stderr. A flag shared by the whole program records that a
 * line is open, so that whoever writes next, or the bar's destructor, can end it.
 */
#include "tools/progress.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace yafa::tool {
namespace {

std::atomic<bool> gLineOpen{false};

}  // namespace

Progress::Progress(std::string label, int total)
    : label_(std::move(label)), total_(total), shown_(isatty(STDERR_FILENO) != 0 && total > 0) {}

Progress::~Progress() { EndProgressLine(); }

void Progress::Step(int done) {
    if (!shown_) return;
    constexpr int kWidth = 30;
    // Integer division rounds down: 2 of 8 steps give 2 * 30 / 8 = 7 marks and 23 blanks.
    const int filled = total_ > 0 ? done * kWidth / total_ : kWidth;
    std::fprintf(stderr, "\r%s [%.*s%*s] %d/%d", label_.c_str(), filled, "##############################",
                 kWidth - filled, "", done, total_);
    std::fflush(stderr);
    gLineOpen = true;
}

void EndProgressLine() {
    // exchange reads and clears the flag in one step, so an open line gets a single newline
    // however many callers end it.
    if (gLineOpen.exchange(false)) std::fputs("\n", stderr);
}

}  // namespace yafa::tool
