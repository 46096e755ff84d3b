// The RAKE chunk decoder alone; see chunk_fuzz.h for the input.
#include "chunk_fuzz.h"
#include "unpack/rake.h"
#include "pack/rake_pack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return yafa::fuzz::RunChunkDecoder(data, size, &yafa::UnpackRakeChunk, &yafa::PackRakeChunk);
}
