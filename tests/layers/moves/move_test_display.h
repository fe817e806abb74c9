// The sprite tests' display (layers off) with the moveobject library open
// as well: the fixture of every test that moves an object. The observer a
// test set is taken back after it.
#pragma once

#include "layers/moves/move_library.h"
#include "layers/moves/object_move.h"
#include "tests/images/sprites/sprite_test_display.h"

namespace cxtest {

class MoveDisplayTest : public SpriteDisplayTest {
  protected:
    void SetUp() override {
        SpriteDisplayTest::SetUp();
        ASSERT_EQ(OpenMoveObjectLibrary(L), 0);
    }
    void TearDown() override {
        SetMoveObserverForTests(nullptr, nullptr);
        SpriteDisplayTest::TearDown();
    }
};

}  // namespace cxtest
