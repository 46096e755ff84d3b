// Header chunks in orders that would make the tables disagree with the frames.
#include <gtest/gtest.h>

#include "writer/yafa_writer.h"
#include "support/plugin_fixture.h"

namespace yafa::test {
namespace {

using writer::AppendBE16;
using writer::AppendBE32;
using writer::AppendChunk;

Bytes Info(uint16_t frameCount) {
    Bytes info;
    for (uint16_t v : {uint16_t(16), uint16_t(2), uint16_t(1), uint16_t(1), frameCount, uint16_t(0), uint16_t(0)}) {
        AppendBE16(info, v);
    }
    return info;
}

Bytes File(const std::vector<writer::Chunk>& chunks) {
    Bytes body;
    for (const auto& c : chunks) AppendChunk(body, c.tag.c_str(), c.data);
    AppendChunk(body, "BODY", Bytes(16, 0x0F));
    Bytes file = {'F', 'O', 'R', 'M'};
    AppendBE32(file, uint32_t(body.size() + 4));
    file.insert(file.end(), {'Y', 'A', 'F', 'A'});
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

// A second INFO that changed the frame count after PROF or TTBL left a
// table shorter than the frames, and LoadFrame and GetFrameDelay read past it.
TEST(HeaderLimits, SecondInfoMustKeepTheFrameCountOfTheTables) {
    Bytes prof;
    AppendBE32(prof, 4);
    Bytes ttbl;
    AppendBE16(ttbl, 3);
    struct Case {
        const char* name;
        std::vector<writer::Chunk> chunks;
        bool opens;
    };
    const Case cases[] = {
        {"PROF then more frames", {{"INFO", Info(1)}, {"PROF", prof}, {"INFO", Info(9)}}, false},
        {"TTBL then more frames", {{"INFO", Info(1)}, {"TTBL", ttbl}, {"INFO", Info(9)}}, false},
        {"PROF then fewer frames", {{"INFO", Info(2)}, {"PROF", prof}, {"INFO", Info(1)}}, false},
        {"same frame count", {{"INFO", Info(1)}, {"PROF", prof}, {"TTBL", ttbl}, {"INFO", Info(1)}}, true},
        {"no tables yet", {{"INFO", Info(1)}, {"INFO", Info(9)}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PluginFixture fx;
        YafaAnim* anim = fx.Open(File(c.chunks));
        EXPECT_EQ(anim != nullptr, c.opens);
        EXPECT_EQ(fx.host.openFiles(), anim != nullptr ? 1 : 0);
        if (anim == nullptr) continue;
        for (int32_t f = 0; f < anim->frameCount; ++f) {
            GetFrameDelay(anim, f);
            fx.LoadRgb(anim, f);
        }
    }
}

}  // namespace
}  // namespace yafa::test
