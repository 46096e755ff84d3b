// Writes the project's sample animation: yafa-sample OUT.yafa [--pack KIND]
// with KIND one of stored (the default), s404, fast, nuke, rake or mixed.
#include <cstdio>
#include <string>

#include "samples/sample_animation.h"

int main(int argc, char** argv) {
    using namespace yafa::samples;
    Packing packing = Packing::Stored;
    const bool packed = argc == 4 && std::string(argv[2]) == "--pack";
    if ((argc != 2 && !packed) || (packed && !ParsePacking(argv[3], packing))) {
        std::fprintf(stderr, "usage: yafa-sample OUT.yafa [--pack stored|s404|fast|nuke|rake|mixed]\n");
        return 1;
    }
    const auto bytes = MakeSampleAnimation(packing);
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "yafa-sample: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
