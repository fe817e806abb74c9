// Shape and path layers stand where the script put them: GetLayerStyle
// answers the position and size of the drawn shape (not of the room its
// image keeps for smooth edges), and SetLayerStyle's sizes, the shapes'
// own size keys and positions move and size what is drawn to exactly
// those numbers. The composited picture is read back each time.
#include "graphics/geometry/geometry.h"
#include "tests/layers/ops/layer_ops_fixture.h"
#include "text/vector/vector_library.h"

namespace {

struct Box {
    int x, y, w, h;
    bool operator==(const Box &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};

std::ostream &operator<<(std::ostream &os, const Box &b) {
    return os << "{" << b.x << ", " << b.y << ", " << b.w << ", " << b.h << "}";
}

class ShapeGeometry : public cxtest::LayerOpsTest {
  protected:
    void SetUp() override {
        LayerOpsTest::SetUp();
        ASSERT_EQ(OpenVectorGraphicsLibrary(L), 0);
        ASSERT_EQ(Cmd("SetFillStyle", {1}), 0);
    }
    void TearDown() override {
        FreeAllLayers(L, BGPic(), 1, 1);
        FreeAllPaths(L);
        LayerOpsTest::TearDown();
    }
    double Key(int pos, const char *key) {
        if (Run("GetLayerStyle", {pos})) return -99999;
        lua_pushstring(L, key);
        lua_gettable(L, 1);
        return lua_tonumber(L, -1);
    }
    Box Reported(int pos) {
        return {int(Key(pos, "x")), int(Key(pos, "y")), int(Key(pos, "width")), int(Key(pos, "height"))};
    }
    // The box of every pixel that is not the picture's.
    Box Drawn() {
        const std::vector<uint32_t> px = Screen();
        int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x)
                if (px[size_t(y) * kW + x] != kBack)
                    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        return x1 < 0 ? Box{0, 0, 0, 0} : Box{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    // Shapes whose edges fall between pixel centres when scaled (lines,
    // polygons, arcs, paths) may cover one pixel more or less.
    static bool Near(const Box &got, const Box &want, int slack) {
        return std::abs(got.x - want.x) <= slack && std::abs(got.y - want.y) <= slack &&
               std::abs(got.x + got.w - want.x - want.w) <= slack && std::abs(got.y + got.h - want.y - want.h) <= slack;
    }
    int Polygon(double x, double y, std::initializer_list<double> v) {
        return Call("Polygon", [&] {
            lua_pushnumber(L, x), lua_pushnumber(L, y);
            lua_newtable(L);
            int i = 0;
            for (double n : v) lua_pushnumber(L, n), lua_rawseti(L, -2, i++);
            lua_pushnumber(L, double(v.size() / 2)), lua_pushnumber(L, 0xFFFF00);
        });
    }
    void List(const char *key, std::initializer_list<double> v) {
        lua_pushstring(L, key);
        lua_newtable(L);
        int i = 0;
        for (double n : v) lua_pushnumber(L, n), lua_rawseti(L, -2, i++);
        lua_settable(L, -3);
    }
};

struct ShapeCase {
    const char *name;
    std::function<int()> make;
    Box made;
    std::function<void()> ownSize; // the shape's own size keys, or null
    Box sized;
    Box scaled; // after SetLayerStyle width and height
    int slack;  // of the scaled drawing
};

TEST_F(ShapeGeometry, ShapesReportAndTakeThePositionAndSizeTheScriptGave) {
    const ShapeCase cases[] = {
        {"box", [this] { return Cmd("Box", {25, 11, 10, 22, 0xFFFF00}); }, {25, 11, 10, 22},
         [this] { Field("sizex", 30), Field("sizey", 5); }, {25, 11, 30, 5}, {25, 11, 30, 11}, 0},
        {"circle", [this] { return Cmd("Circle", {20, 20, 10, 0xFFFF00}); }, {10, 10, 21, 21},
         // A new radius keeps the centre.
         [this] { Field("radius", 5); }, {15, 15, 11, 11}, {10, 10, 41, 31}, 0},
        {"ellipse", [this] { return Cmd("Ellipse", {30, 20, 12, 6, 0xFFFF00}); }, {18, 14, 25, 13},
         [this] { Field("radiusa", 4), Field("radiusb", 3); }, {26, 17, 9, 7}, {18, 14, 45, 25}, 0},
        // A filled quarter of an ellipse: from its centre to the radii.
        {"arc", [this] { return Cmd("Arc", {20, 20, 10, 8, 0, 90, 0xFFFF00}); }, {20, 20, 11, 9},
         [this] { Field("radiusa", 20), Field("radiusb", 16); }, {20, 20, 21, 17}, {20, 20, 21, 17},
         1},
        // A line's ends may pass each other: the layer is their box.
        {"line", [this] { return Cmd("Line", {10, 10, 30, 20, 0xFFFF00}); }, {10, 10, 21, 11},
         [this] { Field("x1", 5), Field("y2", 30); }, {5, 10, 26, 21}, {10, 10, 41, 21}, 1},
        {"polygon", [this] { return Polygon(40, 10, {0, 0, 8, 2, 3, 9}); }, {40, 10, 9, 10},
         [this] { List("vertices", {-10, 0, 8, 2, 3, 9}); }, {30, 10, 19, 10}, {40, 10, 18, 20}, 1},
        {"path",
         [this] {
             if (int err = Cmd("StartPath", {5})) return err;
             if (int err = Cmd("AddBoxToPath", {5, 3, 4, 10, 8})) return err;
             return Cmd("DrawPath", {5, 20, 20, 0xFFFF00});
         },
         {23, 24, 10, 8}, nullptr, {}, {23, 24, 20, 16}, 1},
    };
    for (const ShapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.make(), 0);
        ASSERT_EQ(Count(), 1);
        EXPECT_EQ(Reported(1), c.made);
        EXPECT_EQ(Drawn(), c.made);
        EXPECT_EQ(Run("GetLayerAtPos", {c.made.x - 1, c.made.y}), 0);
        EXPECT_EQ(lua_tonumber(L, 1), 0) << "left of the shape";

        if (c.ownSize) {
            ASSERT_EQ(Style(1, [&] { c.ownSize(); }), 0);
            EXPECT_EQ(Reported(1), c.sized);
            EXPECT_EQ(Drawn(), c.sized);
            EXPECT_EQ(StalePixels(), "");
            // Back as it was: the size keys GetLayerStyle gave at first.
            ASSERT_EQ(Run("RemoveLayers", {}), 0);
            ASSERT_EQ(c.make(), 0);
        }

        ASSERT_EQ(Style(1, [&] { Field("width", c.scaled.w), Field("height", c.scaled.h); }), 0);
        EXPECT_EQ(Reported(1), c.scaled);
        const Box drawn = Drawn();
        EXPECT_TRUE(Near(drawn, c.scaled, c.slack)) << drawn << " for " << c.scaled;
        EXPECT_EQ(StalePixels(), "");

        // Moved, the scaled shape keeps its size; x and y are its corner.
        ASSERT_EQ(Style(1, [&] { Field("x", 2), Field("y", 3); }), 0);
        EXPECT_EQ(Reported(1), (Box{2, 3, c.scaled.w, c.scaled.h}));
        EXPECT_TRUE(Near(Drawn(), Box{2, 3, c.scaled.w, c.scaled.h}, c.slack)) << Drawn();
        EXPECT_EQ(StalePixels(), "");
        // GetLayerStyle's table given back changes nothing.
        ASSERT_EQ(Run("GetLayerStyle", {1}), 0);
        const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
        const Box before = Drawn();
        ASSERT_EQ(Call("SetLayerStyle", [&] { lua_pushnumber(L, 1), lua_rawgeti(L, LUA_REGISTRYINDEX, ref); }), 0);
        luaL_unref(L, LUA_REGISTRYINDEX, ref);
        EXPECT_EQ(Reported(1), (Box{2, 3, c.scaled.w, c.scaled.h}));
        EXPECT_EQ(Drawn(), before);
        ASSERT_EQ(Run("RemoveLayers", {}), 0);
    }
}

// A box of 2 x 4 pixels set to a width of 50 covers exactly 50 columns
// from its own left edge, as a brush layer of that size would; a box that
// grows step by step (a progress bar) keeps its left edge.
TEST_F(ShapeGeometry, AWiderBoxGrowsFromItsLeftEdge) {
    ASSERT_EQ(Cmd("Box", {5, 3, 2, 4, 0xFFFF00}), 0);
    ASSERT_EQ(Style(1, [&] { Field("width", 50); }), 0);
    for (int y : {3, 6}) {
        EXPECT_EQ(Composed(4, y), kBack);
        EXPECT_EQ(Composed(5, y), 0xFFFF00u);
        EXPECT_EQ(Composed(54, y), 0xFFFF00u);
        EXPECT_EQ(Composed(55, y), kBack);
    }
    EXPECT_EQ(Composed(5, 2), kBack);
    EXPECT_EQ(Composed(5, 7), kBack);
    EXPECT_EQ(Key(1, "sizex"), 2);
    // The box's own width: the layer's width follows it.
    ASSERT_EQ(Run("RemoveLayers", {}), 0);
    ASSERT_EQ(Cmd("Box", {5, 3, 1, 4, 0xFFFF00}), 0);
    for (int w : {1, 7, 20, 59}) {
        ASSERT_EQ(Style(1, [&] { Field("sizex", w); }), 0);
        EXPECT_EQ(Reported(1), (Box{5, 3, w, 4}));
        EXPECT_EQ(Drawn(), (Box{5, 3, w, 4}));
        EXPECT_EQ(StalePixels(), "");
    }
    // A width asked for stays that width when the box's own size changes.
    ASSERT_EQ(Style(1, [&] { Field("width", 30); }), 0);
    ASSERT_EQ(Style(1, [&] { Field("sizex", 10); }), 0);
    EXPECT_EQ(Reported(1), (Box{5, 3, 30, 4}));
    EXPECT_EQ(Drawn(), (Box{5, 3, 30, 4}));
}

// What a point or a box meets of a shape layer is the shape's box: the
// room around it is no part of the layer for GetLayerAtPos, Collision and
// the special coordinates; the dirty boxes still cover all that is drawn.
TEST_F(ShapeGeometry, TheRoomAroundAShapeIsNoPartOfTheLayer) {
    ASSERT_EQ(Cmd("Box", {25, 11, 10, 22, 0xFFFF00}), 0);
    const int kLayerVsBox = 47;
    for (int x : {24, 35}) {
        ASSERT_EQ(Run("GetLayerAtPos", {x, 20}), 0);
        EXPECT_EQ(lua_tonumber(L, 1), 0) << x;
        ASSERT_EQ(Run("Collision", {kLayerVsBox, 1, x, 20, 1, 1}), 0);
        EXPECT_EQ(lua_tonumber(L, 1), 0) << x;
    }
    for (int x : {25, 34}) {
        ASSERT_EQ(Run("GetLayerAtPos", {x, 20}), 0);
        EXPECT_EQ(lua_tonumber(L, 1), 1) << x;
        ASSERT_EQ(Run("Collision", {kLayerVsBox, 1, x, 20, 1, 1}), 0);
        EXPECT_EQ(lua_tonumber(L, 1), 1) << x;
    }
    // Centred: the box, not its image, in the middle of the 64 x 48
    // picture.
    ASSERT_EQ(Run("ShowLayer", {1, CX_SPECIAL_CENTER, CX_SPECIAL_CENTER}), 0);
    EXPECT_EQ(Reported(1), (Box{27, 13, 10, 22}));
    EXPECT_EQ(Drawn(), (Box{27, 13, 10, 22}));
    ASSERT_EQ(Style(1, [&] { Field("x", CX_SPECIAL_CENTER + 2); }), 0);
    EXPECT_EQ(Drawn(), (Box{29, 13, 10, 22}));
    // Shadows and edges drawn with the shape reach beyond its box: moved,
    // nothing of them stays behind.
    ASSERT_EQ(Run("RemoveLayers", {}), 0);
    ASSERT_EQ(Cmd("SetFormStyle", {32 + 64}), 0);
    ASSERT_EQ(Cmd("Circle", {20, 20, 6, 0xFFFF00}), 0);
    EXPECT_EQ(Reported(1), (Box{14, 14, 13, 13}));
    ASSERT_EQ(Run("TranslateLayer", {1, 9, 5}), 0);
    EXPECT_EQ(Reported(1), (Box{23, 19, 13, 13}));
    EXPECT_EQ(StalePixels(), "");
    ASSERT_EQ(Style(1, [&] { Field("width", 21), Field("height", 21); }), 0);
    EXPECT_EQ(StalePixels(), "");
    ASSERT_EQ(Run("HideLayer", {1}), 0);
    EXPECT_EQ(Drawn(), (Box{0, 0, 0, 0}));
}

// As a brush layer's, a shape layer's position is its anchor point; turned,
// its box turns about it, and what a point meets is the turned box.
TEST_F(ShapeGeometry, ATurnedShapeTurnsItsBoxAboutTheAnchor) {
    ASSERT_EQ(Cmd("Box", {20, 10, 10, 4, 0xFFFF00}), 0);
    ASSERT_EQ(Run("SetLayerAnchor", {1, 0.5, 0.5}), 0);
    EXPECT_EQ(Drawn(), (Box{20, 10, 10, 4}));
    EXPECT_EQ(Reported(1), (Box{25, 12, 10, 4}));
    ASSERT_EQ(Run("RotateLayer", {1, 90}), 0);
    EXPECT_EQ(Drawn(), (Box{23, 7, 4, 10}));
    EXPECT_EQ(StalePixels(), "");
    ASSERT_EQ(Run("GetLayerAtPos", {23, 7}), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 1);
    ASSERT_EQ(Run("GetLayerAtPos", {20, 12}), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 0);
    // Scaled as well: about the same point.
    ASSERT_EQ(Style(1, [&] { Field("scalex", 2); }), 0);
    EXPECT_EQ(Drawn(), (Box{23, 2, 4, 20}));
    EXPECT_EQ(StalePixels(), "");
    // Centred on the picture by its anchor point, as a brush is.
    ASSERT_EQ(Run("ShowLayer", {1, CX_SPECIAL_CENTER, CX_SPECIAL_CENTER}), 0);
    EXPECT_EQ(Drawn(), (Box{30, 14, 4, 20}));
}

}  // namespace
