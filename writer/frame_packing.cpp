/*
 * Turns a frame's bytes into the form the BODY holds and maps packing kinds to and from their
 * names. PackFrame is the hub: it copies the frame, calls the S404 packer, or wraps the frame in
 * an XPKF container with settings from XpkfOptionsFor. Smallest calls back into PackFrame with
 * concrete kinds, so the recursion ends one level down.
 */
#include "writer/frame_packing.h"

#include <cstring>

#include "pack/fast_pack.h"
#include "pack/nuke_pack.h"
#include "pack/rake_pack.h"
#include "pack/s404_pack.h"

namespace yafa::writer {
namespace {

// The kinds ParsePacking can recognise; one left out here could not be chosen by name.
constexpr Packing kNamed[] = {Packing::Stored, Packing::S404, Packing::Fast, Packing::Nuke, Packing::Rake,
                              Packing::Smallest};

bool StartsWith(std::span<const uint8_t> bytes, const char* tag) {
    return bytes.size() >= 4 && std::memcmp(bytes.data(), tag, 4) == 0;
}

// The smallest of every kind; among equals the one that unpacks fastest.
std::vector<uint8_t> Smallest(std::span<const uint8_t> frame) {
    std::vector<uint8_t> best = PackFrame(frame, Packing::Stored);
    // The order settles ties: a result must be strictly smaller to replace the best, so Stored
    // wins over an equally long FAST.
    for (Packing kind : {Packing::Fast, Packing::S404, Packing::Nuke, Packing::Rake}) {
        std::vector<uint8_t> packed = PackFrame(frame, kind);
        if (packed.size() < best.size()) best = std::move(packed);
    }
    return best;
}

}  // namespace

// Matches exactly, case included; on false, packing keeps its old value.
bool ParsePacking(const std::string& name, Packing& packing) {
    for (Packing p : kNamed) {
        if (name == PackingName(p)) {
            packing = p;
            return true;
        }
    }
    return false;
}

const char* PackingName(Packing packing) {
    switch (packing) {
        case Packing::Stored: return "stored";
        case Packing::S404: return "s404";
        case Packing::Fast: return "fast";
        case Packing::Nuke: return "nuke";
        case Packing::Rake: return "rake";
        case Packing::Smallest: return "smallest";
    }
    return "stored";
}

XpkfPackOptions XpkfOptionsFor(Packing packing) {
    XpkfPackOptions options;
    const char* id = packing == Packing::Nuke ? "NUKE" : packing == Packing::Rake ? "RAKE" : "FAST";
    // Copies the four characters without a terminating null.
    std::memcpy(options.packerId, id, 4);
    options.packer = packing == Packing::Nuke   ? &PackNukeChunk
                     : packing == Packing::Rake ? &PackRakeChunk
                                                : &PackFastChunk;
    return options;
}

std::vector<uint8_t> PackFrame(std::span<const uint8_t> frame, Packing packing) {
    switch (packing) {
        case Packing::Stored:
            if (StartsWith(frame, "XPKF") || StartsWith(frame, "S404")) {
                XpkfPackOptions options = XpkfOptionsFor(Packing::Fast);
                // The id stays FAST, but no packer function is set.
                options.packer = nullptr;
                return PackXpkf(frame, options);
            }
            return std::vector<uint8_t>(frame.begin(), frame.end());
        case Packing::S404: return PackS404(frame);
        case Packing::Smallest: return Smallest(frame);
        default: return PackXpkf(frame, XpkfOptionsFor(packing));
    }
}

}  // namespace yafa::writer
