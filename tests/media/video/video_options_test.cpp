// PlayVideo's option table with values no script means: a channel below
// 0, positions of the wrong type when the video plays in a layer.
#include "errors/errors.h"
#include "engine/runtime/kernel.h"
#include "streams/applet_record.h"
#include "tests/media/video/video_fixture.h"

namespace videotest {
namespace {

class VideoOptions : public VideoTestOn<cxtest::LayerDisplayTest> {
  protected:
    cxApplet *applet = nullptr;
    void SetUp() override {
        VideoTestOn<cxtest::LayerDisplayTest>::SetUp();
        applet = NewApplet();  // "uselayer" needs an applet of version 6
        SetRunningApplet(applet);
    }
    void TearDown() override {
        VideoTestOn<cxtest::LayerDisplayTest>::TearDown();
        SetRunningApplet(nullptr);
        FreeApplet(applet);
    }
    int Play(int id, const std::function<void()> &fill) {
        return Call("PlayVideo", [&] {
            lua_pushnumber(L, id);
            lua_pushnumber(L, 0);
            lua_pushnumber(L, 0);
            lua_newtable(L);
            fill();
        });
    }
    void StringField(const char *key, const char *v) {
        lua_pushstring(L, key);
        lua_pushstring(L, v);
        lua_settable(L, -3);
    }
};

// A channel below 0 was counted down past the smallest integer (the option
// table fuzz target gave -2147483648); 0 means any channel.
TEST_F(VideoOptions, AChannelBelowZeroIsOutOfRange) {
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    for (const double c : {-1.0, -2147483648.0}) {
        EXPECT_EQ(Play(1, [&] { Field("channel", c); }), ERR_CHANNELRANGE) << c;
        EXPECT_EQ(Play(1, [&] { Field("channel", c), Field("uselayer", 1); }), ERR_CHANNELRANGE) << c;
    }
    EXPECT_EQ(Count(), 0);
}

// In a layer, the picture of black made for the layer was lost when the
// table's position raised its script error (the fuzz target found it; the
// sanitizers' leak check shows it): the position is read first now.
TEST_F(VideoOptions, AWrongPositionInALayerKeepsNothing) {
    ASSERT_EQ(Open(1, "synthetic:a"), 0);
    EXPECT_NE(Play(1, [&] { Field("uselayer", 1), StringField("x", "here"); }), 0);
    EXPECT_EQ(Count(), 0);
    // The video is free for a layer still.
    ASSERT_EQ(Play(1, [&] { Field("uselayer", 1); }), 0);
    EXPECT_EQ(Count(), 1);
}

}  // namespace
}  // namespace videotest
