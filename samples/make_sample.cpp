// Writes the project's sample animation: yafa-sample OUT.yafa
#include <cstdio>

#include "samples/sample_animation.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: yafa-sample OUT.yafa\n");
        return 1;
    }
    const auto bytes = yafa::samples::MakeSampleAnimation();
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::fprintf(stderr, "yafa-sample: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
