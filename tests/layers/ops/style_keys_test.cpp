// The table of style keys: GetLayerStyle writes only keys of the table,
// each for the kinds its row names; and SetLayerStyle reads every key from
// every kind its row names, as a change the commit sees as the row says
// (a new image, a new look, a move, ...).
#include <functional>
#include <map>
#include <set>
#include <string>

#include "layers/core/clip_regions.h"
#include "layers/ops/layer_style_keys.h"
#include "layers/ops/layer_style_table.h"
#include "tests/layers/ops/layer_ops_fixture.h"
#include "text/library/text_library.h"
#include "text/vector/vector_library.h"

namespace {

class StyleKeys : public cxtest::LayerOpsTest {
  protected:
    void SetUp() override {
        LayerOpsTest::SetUp();
        ASSERT_EQ(OpenTextLibrary(L), 0);
        ASSERT_EQ(OpenVectorGraphicsLibrary(L), 0);
    }
    void TearDown() override {
        FreeAllLayers(L, BGPic(), 1, 1);
        SetBGPicClipRegion(BGPic(), nullptr);
        FreeAllPaths(L);
        FreeTextLibrary(L);
        LayerOpsTest::TearDown();
    }

    // A layer of every kind a script makes without anims or videos, and
    // the other objects the "id" keys name: brush 2, BGPic 6, text object
    // 7, path 8, clip region 9.
    void MakeLayers() {
        Brush(1, 12, 10, 0xC04020);
        Brush(2, 9, 7, 0x2040C0);
        ASSERT_EQ(Cmd("DisplayBrush", {1, 2, 2}), 0);
        ASSERT_EQ(Cmd("DisplayBrush", {1, 20, 4}, [&] { Field("shadow", 1), Field("border", 1), Field("tint", 90); }), 0);
        ASSERT_EQ(Cmd("DisplayBrushPart", {1, 3, 2, 44, 30, 6, 5}), 0);
        ASSERT_EQ(Cmd("CreateGradientBGPic", {4, 2, 0xFF0000, 0x0000FF, 16, 16}), 0);
        ASSERT_EQ(Cmd("CreateGradientBGPic", {6, 2, 0x00FF00, 0x0000FF, 16, 16}), 0);
        ASSERT_EQ(Cmd("DisplayBGPicPart", {4, 2, 3, 8, 8, 50, 36}), 0);
        ASSERT_EQ(Call("TextOut", [&] { lua_pushnumber(L, 2), lua_pushnumber(L, 30), lua_pushstring(L, "Ab"); }), 0);
        ASSERT_EQ(Call("CreateTextObject", [&] { lua_pushnumber(L, 3), lua_pushstring(L, "Txt"); }), 0);
        ASSERT_EQ(Call("CreateTextObject", [&] { lua_pushnumber(L, 7), lua_pushstring(L, "Other"); }), 0);
        ASSERT_EQ(Cmd("DisplayTextObject", {3, 20, 34}), 0);
        ASSERT_EQ(Cmd("SetFillStyle", {1}), 0);
        ASSERT_EQ(Cmd("Box", {30, 20, 9, 7, 0xFFFF00}), 0);
        ASSERT_EQ(Cmd("Circle", {10, 40, 5, 0x00FFFF}), 0);
        ASSERT_EQ(Cmd("SetFillStyle", {0}), 0);
        ASSERT_EQ(Cmd("Ellipse", {50, 40, 6, 3, 0xFF00FF}), 0);
        ASSERT_EQ(Cmd("Line", {1, 1, 60, 45, 0xFFFFFF}), 0);
        ASSERT_EQ(Cmd("Arc", {30, 40, 6, 5, 0, 200, 0x80FF80}), 0);
        ASSERT_EQ(Call("Polygon", [&] {
                      lua_pushnumber(L, 40), lua_pushnumber(L, 10);
                      lua_newtable(L);
                      const double v[] = {0, 0, 8, 2, 3, 9};
                      for (int i = 0; i < 6; ++i) lua_pushnumber(L, v[i]), lua_rawseti(L, -2, i);
                      lua_pushnumber(L, 3), lua_pushnumber(L, 0xFF8000);
                  }),
                  0);
        ASSERT_EQ(Cmd("SetFillStyle", {2, 2, 0xFF0000, 0x00FF00, 45}), 0);
        ASSERT_EQ(Cmd("Box", {50, 2, 10, 10, 0}), 0);
        for (double id : {5, 8}) {
            ASSERT_EQ(Cmd("StartPath", {id}), 0);
            ASSERT_EQ(Cmd("AddBoxToPath", {id, 0, 0, 7 + id, 5}), 0);
        }
        ASSERT_EQ(Cmd("DrawPath", {5, 55, 30, 0x4040FF}), 0);
        cxObjectID region{9, nullptr};
        cxClipRegion *clip = nullptr;
        ASSERT_EQ(AddClipRegion(&region, 0, 0, 40, 40, nullptr, &clip), 0);
    }

    static void PushNumbers(lua_State *L, std::initializer_list<double> v, int first) {
        lua_newtable(L);
        int i = first;
        for (double x : v) lua_pushnumber(L, x), lua_rawseti(L, -2, i++);
    }

    // A value of the key that differs from the layer's, or null for the
    // content keys of text, shape and path layers: their own value, read
    // again, is a new content record all the same.
    std::function<void()> Sample(const std::string &key, const cxLayer *l) {
        auto number = [this](double v) { return [this, v] { lua_pushnumber(L, v); }; };
        const int32_t type = l->type;
        if (key == "id") {
            const double id = type == CX_LAYER_BGPICPART ? 6 : type == CX_LAYER_TEXTOBJECT ? 7
                              : type == CX_LAYER_VECTORPATH ? 8 : 2;
            return number(id);
        }
        static const std::map<std::string, double> kNumbers = {
            {"partx", 1},         {"party", 1},          {"partwidth", 3},       {"partheight", 3},
            {"type", CX_LAYER_NOOBJECT}, {"x", 5},       {"y", 5},               {"translatex", 3},
            {"translatey", 3},    {"width", 23},         {"height", 21},         {"rotate", 33},
            {"scalex", 2.5},      {"scaley", 2.5},       {"anchorx", 0.75},      {"anchory", 0.75},
            {"transparency", 99}, {"clearfilters", 1},   {"tint", 80},           {"tintcolor", 0x123456},
            {"clipregion", 9},    {"nocliptransform", 1}, {"shadowcolor", 0x40123456}, {"shadowdir", 2},
            {"shadowsize", 7},    {"shadowradius", 4},   {"shadowsigma", 1.5},   {"bordercolor", 0x123456},
            {"bordersize", 5},    {"outlinethickness", 6}, {"edgecolor", 0x654321}, {"edgesize", 7},
            {"z", 1},
        };
        if (auto n = kNumbers.find(key); n != kNumbers.end()) return number(n->second);
        if (key == "smoothscale") return number(l->transform.options.smoothScale ? 0 : 1);
        if (key == "hidden") return number(l->hidden ? 0 : 1);
        if (key == "shadow") return number(l->shadow.on ? 0 : 1);
        if (key == "border") return number(l->border.on ? 0 : 1);
        if (key == "transform") return [this] { PushNumbers(L, {2, 0, 0, 2}, 0); };
        if (key == "filters")
            return [this] {
                lua_newtable(L);
                lua_newtable(L);
                lua_pushstring(L, "name"), lua_pushstring(L, "blur"), lua_settable(L, -3);
                lua_pushstring(L, "args"), PushNumbers(L, {3}, 1), lua_settable(L, -3);
                lua_rawseti(L, -2, 1);
            };
        return nullptr;
    }
    // For the content keys the layer does not report.
    std::function<void()> ContentFallback(const std::string &key) {
        if (key == "tabs") return [this] { PushNumbers(L, {}, 0); };
        if (key == "gradientcolors") return [this] { PushNumbers(L, {0xFF0000, 0, 0x0000FF, 1}, 0); };
        const double v = key == "fontcache" || key == "roundlevel" ? 1 : 0;
        return [this, v] { lua_pushnumber(L, v); };
    }

    // Reads {key = value} into an edit of the layer: the commit's view of
    // the change, or the reader's error.
    struct Read {
        cxLayer *layer;
        const char *key;
        std::function<void()> push;
        int err = 0;
        uint32_t changes = 0;
    };
    static int ReadOne(lua_State *L) {
        auto *r = static_cast<Read *>(lua_touserdata(L, 1));
        lua_newtable(L);
        lua_pushstring(L, r->key);
        r->push();
        lua_settable(L, -3);
        cxStyleEdit edit(r->layer);
        r->err = ReadStyleEdit(L, lua_gettop(L), &edit);
        if (!r->err) r->changes = StyleEditChanges(&edit);
        return 0;
    }
    int ReadKey(Read &r) {
        lua_pushcfunction(L, ReadOne);
        lua_pushlightuserdata(L, &r);
        return lua_pcall(L, 1, 0, 0);
    }
};

TEST_F(StyleKeys, GetLayerStyleWritesTheRowsOfTheLayersKind) {
    MakeLayers();
    size_t count = 0;
    const cxStyleKey *keys = GetStyleKeys(&count);
    for (int pos = 1; pos <= Count(); ++pos) {
        const cxLayer *l = Layer(pos);
        SCOPED_TRACE(testing::Message() << "layer " << pos << " of type " << l->type);
        ASSERT_EQ(Run("GetLayerStyle", {pos}), 0);
        lua_pushnil(L);
        while (lua_next(L, 1)) {
            lua_settop(L, -2);
            const std::string key = lua_tostring(L, -1);
            bool row = false;
            for (size_t i = 0; i < count; ++i) row = row || (key == keys[i].name && StyleKeyApplies(keys[i], l->type));
            EXPECT_TRUE(row) << key;
        }
    }
}

TEST_F(StyleKeys, EachKeyIsReadAsTheChangeItsRowNames) {
    MakeLayers();
    size_t count = 0;
    const cxStyleKey *keys = GetStyleKeys(&count);
    cxStyleTypes built = 0;
    std::set<std::string> checked;
    for (int pos = 1; pos <= Count(); ++pos) {
        cxLayer *l = Layer(pos);
        built |= StyleTypeBit(l->type);
        SCOPED_TRACE(testing::Message() << "layer " << pos << " of type " << l->type);
        ASSERT_EQ(Run("GetLayerStyle", {pos}), 0);
        const int own = luaL_ref(L, LUA_REGISTRYINDEX);
        for (size_t i = 0; i < count; ++i) {
            const cxStyleKey &k = keys[i];
            if (!StyleKeyRead(k, l->type)) continue;
            const std::string key = k.name;
            // Keys that change something only beside a setting the layer
            // may not have: it gets it first.
            int ready = 0;
            if (key == "clearfilters") ready = Style(pos, [&] { Field("tint", 50); });
            if (key == "nocliptransform") ready = Style(pos, [&] { Field("clipregion", 9); });
            if (key == "shadowcolor") ready = Style(pos, [&] { Field("shadow", 1); });
            ASSERT_EQ(ready, 0) << key;
            std::function<void()> push = Sample(key, l);
            if (!push && k.step == kStyleStepContent && (StyleTypeBit(l->type) & kStyleOwnContent)) {
                lua_rawgeti(L, LUA_REGISTRYINDEX, own);
                lua_pushstring(L, k.name);
                lua_gettable(L, -2);
                const bool reported = !lua_isnil(L, -1);
                lua_settop(L, 0);
                push = reported ? std::function<void()>([&, key] {
                    lua_rawgeti(L, LUA_REGISTRYINDEX, own);
                    lua_pushstring(L, key.c_str());
                    lua_gettable(L, -2);
                    lua_remove(L, -2);
                })
                                : ContentFallback(key);
            }
            ASSERT_TRUE(push) << "no sample value for \"" << key << "\"";
            Read r{l, k.name, push};
            ASSERT_EQ(ReadKey(r), 0) << key;
            EXPECT_EQ(r.err, 0) << key;
            EXPECT_NE(r.changes & k.commit, 0u) << key << ": " << r.changes << " against " << k.commit;
            checked.insert(key);
        }
        luaL_unref(L, LUA_REGISTRYINDEX, own);
    }
    // Every key was tried on a kind it applies to, but for those of kinds
    // these layers do not include (anims).
    for (size_t i = 0; i < count; ++i) {
        const cxStyleKey &k = keys[i];
        const cxStyleTypes reads = k.reads ? k.reads : k.types;
        if (k.step != kStyleStepNone && (reads & built)) {
            EXPECT_TRUE(checked.count(k.name)) << k.name;
        }
    }
}

// A content key given a new value reads back as given, for each kind its
// row names: the rows' kinds are those the readers take the key from.
TEST_F(StyleKeys, NumericContentKeysReadBackWhatTheyWrite) {
    MakeLayers();
    // Keys of enumerations and objects, and the gradient's shape, which is
    // read only for a gradient fill.
    static const std::set<std::string> kOther = {
        "frame", "id", "partx", "party", "partwidth", "partheight", "fontstyle", "align", "encoding", "fontsize",
        "linejoin", "linecap", "fillrule", "formstyle", "fillstyle", "gradientstyle", "gradientcenterx",
        "gradientcentery", "gradientbalance", "gradientborder", "texturebrush", "clockwise", "numvertices"};
    size_t count = 0;
    const cxStyleKey *keys = GetStyleKeys(&count);
    int tried = 0;
    for (int pos = 1; pos <= Count(); ++pos) {
        const cxLayer *l = Layer(pos);
        SCOPED_TRACE(testing::Message() << "layer " << pos << " of type " << l->type);
        for (size_t i = 0; i < count; ++i) {
            const cxStyleKey &k = keys[i];
            if (k.step != kStyleStepContent || !k.write || !StyleKeyRead(k, l->type) || kOther.count(k.name)) continue;
            ASSERT_EQ(Run("GetLayerStyle", {pos}), 0);
            lua_pushstring(L, k.name);
            lua_gettable(L, 1);
            if (lua_type(L, -1) != LUA_TNUMBER) continue;
            const double want = lua_tonumber(L, -1) + 1;
            ASSERT_EQ(Style(pos, [&] { Field(k.name, want); }), 0) << k.name;
            ASSERT_EQ(Run("GetLayerStyle", {pos}), 0);
            lua_pushstring(L, k.name);
            lua_gettable(L, 1);
            EXPECT_EQ(lua_tonumber(L, -1), want) << k.name;
            ++tried;
        }
    }
    EXPECT_GT(tried, 40);
}

}  // namespace
