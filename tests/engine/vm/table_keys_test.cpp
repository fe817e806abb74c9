// Number keys in a table's hash part: integral keys hash as integers, every
// other number by its bits; whichever way a key is written or read (as a
// double, as an int, as -0 or 0) it must reach the one node that holds it,
// through every resize.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

#include "errors/errors.h"
#include "engine/vm/lauxlib.h"
#include "engine/vm/lua.h"

namespace {

struct TableKeys : ::testing::Test {
    lua_State *L = lua_open();
    ~TableKeys() override { lua_close(L); }

    void rawset(double key, double value) {
        lua_pushnumber(L, key);
        lua_pushnumber(L, value);
        lua_rawset(L, 1);
    }
    // The value under key, or NaN when absent.
    double rawget(double key) {
        lua_pushnumber(L, key);
        lua_rawget(L, 1);
        const double v = lua_isnil(L, -1) ? std::nan("") : lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
    double rawgeti(int key) {
        lua_rawgeti(L, 1, key);
        const double v = lua_isnil(L, -1) ? std::nan("") : lua_tonumber(L, -1);
        lua_pop(L, 1);
        return v;
    }
    int countKeys() {
        int n = 0;
        lua_pushnil(L);
        while (lua_next(L, 1)) {
            lua_pop(L, 1);
            n++;
        }
        return n;
    }
};

const double kTwo31 = 2147483648.0, kTwo53 = 9007199254740992.0, kTwo63 = 9223372036854775808.0;

// Keys on each side of every boundary the hash distinguishes (the 32-bit and
// 64-bit integer ranges, the last exact doubles) and numbers that are not
// integers at all.
const double kKeys[] = {
    0.0, -1.0, 3.0, -7.0, INT_MIN, INT_MAX, -kTwo31 - 1, kTwo31, 4294967296.0, 4294967295.0,
    kTwo53 - 1, kTwo53, kTwo53 + 2, -kTwo53, -kTwo53 - 2,
    -kTwo63, std::nextafter(-kTwo63, 0.0), std::nextafter(-kTwo63, -1e300), kTwo63, std::nextafter(kTwo63, 0.0),
    std::nextafter(kTwo63, 1e300), 1.8446744073709552e19, 1e300, -1e300,
    std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
    0.5, -0.5, 1.5, std::numeric_limits<double>::denorm_min(), 1e-300, kTwo31 - 0.5, -kTwo31 - 0.5,
};

TEST_F(TableKeys, EveryNumberKeyIsFoundThroughResizesAndTraversal) {
    lua_newtable(L);
    const int n = sizeof kKeys / sizeof kKeys[0];
    // Fillers between the keys make the hash part grow (and move every
    // node) many times while the keys are in it: integers that collide with
    // the keys modulo small sizes, and fractions.
    int fillers = 0;
    for (int i = 0; i < n; i++) {
        rawset(kKeys[i], i + 100);
        for (int j = 1; j <= 40; j++, fillers += 2) {
            rawset(-1000.0 * (i + 1) - j, 1);
            rawset(1e6 + i * 40 + j + 0.25, 1);
        }
    }
    for (int i = 0; i < n; i++) EXPECT_EQ(rawget(kKeys[i]), i + 100) << "key " << kKeys[i];
    // a traversal finds its place from each key it hands out
    EXPECT_EQ(countKeys(), n + fillers);
    // keys that are absent: neighbours of the exact ones
    for (double absent : {kTwo53 + 4, kTwo53 - 2, 4294967297.0, -kTwo31 - 2, 0.25, 2e300})
        EXPECT_TRUE(std::isnan(rawget(absent))) << "key " << absent;
}

// -0 and 0 are one key, as are an int and the double of the same value,
// whichever of them writes and whichever reads, in the hash part (negative
// keys, keys past the array part) and the array part.
TEST_F(TableKeys, ZeroAndMinusZeroAndIntsAndDoublesAreOneKey) {
    lua_newtable(L);
    rawset(-0.0, 1);
    EXPECT_EQ(rawget(0.0), 1);
    rawset(0.0, 2);
    EXPECT_EQ(rawget(-0.0), 2);
    EXPECT_EQ(rawgeti(0), 2);
    EXPECT_EQ(countKeys(), 1);

    const int ints[] = {-1, -2, -65537, INT_MIN, INT_MAX, 1000, 1 << 24, (1 << 24) + 1};
    for (int k : ints) {
        lua_pushnumber(L, k * 2.0 + 1);
        lua_rawseti(L, 1, k);
    }
    for (int k : ints) {
        EXPECT_EQ(rawget(static_cast<double>(k)), k * 2.0 + 1) << k;
        rawset(static_cast<double>(k), k * 3.0);
        EXPECT_EQ(rawgeti(k), k * 3.0) << k;
    }
    EXPECT_EQ(countKeys(), 1 + static_cast<int>(sizeof ints / sizeof ints[0]));
}

TEST_F(TableKeys, NaNIsNeverAKey) {
    lua_newtable(L);
    for (int i = 1; i <= 50; i++) rawset(-i - 0.5, i);
    EXPECT_TRUE(std::isnan(rawget(std::nan(""))));
    lua_pushcfunction(L, [](lua_State *S) -> int {
        lua_pushnumber(S, std::nan(""));
        lua_pushnumber(S, 1);
        lua_rawset(S, 1);
        return 0;
    });
    lua_pushvalue(L, 1);
    EXPECT_EQ(lua_pcall(L, 1, 0, 0), ERR_TABLEINDEX);
    lua_settop(L, 1);
    EXPECT_EQ(countKeys(), 50);
}

} // namespace
