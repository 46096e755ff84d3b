#include "pack/pack_smallest.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "pack/fast_pack.h"
#include "pack/nuke_pack.h"
#include "pack/rake_pack.h"
#include "pack/s404_pack.h"
#include "pack/xpkf_pack.h"

namespace yafa {
namespace {

struct Named {
    FramePacker packer;
    const char* name;
};

constexpr Named kNames[] = {{FramePacker::Stored, "stored"}, {FramePacker::S404, "s404"},
                            {FramePacker::Fast, "fast"},     {FramePacker::Nuke, "nuke"},
                            {FramePacker::Rake, "rake"},     {FramePacker::Smallest, "smallest"}};

// Short chunk headers hold lengths up to this.
constexpr size_t kLargestShortChunk = 65535;

bool MayLieStored(std::span<const uint8_t> frame) {
    return frame.size() >= 4 && std::memcmp(frame.data(), "XPKF", 4) != 0 && std::memcmp(frame.data(), "S404", 4) != 0;
}

// The fewest chunks that short headers allow, all of one size. FAST and NUKE
// chunks copy from earlier ones, so cutting costs them only the headers;
// RAKE chunks stand alone, so fewer and larger ones pack better. A RAKE
// chunk that needs more tokens than it can hold is stored.
std::vector<uint8_t> PackInContainer(std::span<const uint8_t> frame, FramePacker packer) {
    XpkfPackOptions options;
    const char* id = packer == FramePacker::Nuke ? "NUKE" : packer == FramePacker::Rake ? "RAKE" : "FAST";
    std::memcpy(options.packerId, id, 4);
    options.packer = packer == FramePacker::Fast   ? &PackFastChunk
                     : packer == FramePacker::Nuke ? &PackNukeChunk
                     : packer == FramePacker::Rake ? &PackRakeChunk
                                                   : nullptr;
    const size_t chunks = (frame.size() + kLargestShortChunk - 1) / kLargestShortChunk;
    options.chunkSize = chunks == 0 ? kLargestShortChunk : (frame.size() + chunks - 1) / chunks;
    return PackXpkf(frame, options);
}

// Frames from this size on are sampled before they are packed; smaller ones
// are packed by every packer, which takes no longer than sampling would.
constexpr size_t kSampledFrom = 16384;

// Four slices of an eighth of the frame in all, the first at its start and
// the last at its end.
std::vector<uint8_t> SampleOf(std::span<const uint8_t> frame) {
    constexpr size_t kSlices = 4;
    const size_t slice = frame.size() / 8 / kSlices;
    std::vector<uint8_t> sample;
    sample.reserve(slice * kSlices);
    for (size_t k = 0; k < kSlices; ++k) {
        const size_t at = (frame.size() - slice) * k / (kSlices - 1);
        sample.insert(sample.end(), frame.begin() + std::ptrdiff_t(at), frame.begin() + std::ptrdiff_t(at + slice));
    }
    return sample;
}

}  // namespace

bool ParseFramePacker(std::string_view name, FramePacker& packer) {
    for (const Named& n : kNames) {
        if (name == n.name) {
            packer = n.packer;
            return true;
        }
    }
    return false;
}

const char* FramePackerName(FramePacker packer) {
    for (const Named& n : kNames) {
        if (n.packer == packer) return n.name;
    }
    return "?";
}

std::vector<uint8_t> PackFrame(std::span<const uint8_t> frame, FramePacker packer) {
    switch (packer) {
        case FramePacker::Stored:
            if (MayLieStored(frame)) return {frame.begin(), frame.end()};
            return PackInContainer(frame, packer);
        case FramePacker::S404: return PackS404(frame);
        case FramePacker::Smallest: return PackSmallest(frame);
        default: return PackInContainer(frame, packer);
    }
}

std::vector<uint8_t> PackSmallest(std::span<const uint8_t> frame) {
    constexpr FramePacker kPackers[] = {FramePacker::S404, FramePacker::Fast, FramePacker::Nuke, FramePacker::Rake};
    std::vector<uint8_t> best = PackFrame(frame, FramePacker::Stored);
    bool tried[std::size(kPackers)];
    std::fill(std::begin(tried), std::end(tried), true);
    if (frame.size() >= kSampledFrom) {
        // Each packer on an eighth of the frame, in four slices spread over
        // it (a planar frame's planes pack differently): those whose sample
        // is more than 2% above the best sample's do not win on the whole
        // frame either, as measured on photographs, cartoons and the sample
        // in every layout (0.04% larger in all, 0.3% at worst).
        const std::vector<uint8_t> sample = SampleOf(frame);
        size_t sizes[std::size(kPackers)];
        for (size_t i = 0; i < std::size(kPackers); ++i) sizes[i] = PackFrame(sample, kPackers[i]).size();
        const size_t least = *std::min_element(std::begin(sizes), std::end(sizes));
        for (size_t i = 0; i < std::size(kPackers); ++i) tried[i] = sizes[i] * 50 <= least * 51;
    }
    for (size_t i = 0; i < std::size(kPackers); ++i) {
        if (!tried[i]) continue;
        std::vector<uint8_t> packed = PackFrame(frame, kPackers[i]);
        if (packed.size() < best.size()) best = std::move(packed);
    }
    return best;
}

}  // namespace yafa
