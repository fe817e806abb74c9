// The hooks plug-ins add: called by kind in the order added, the line
// hooks up to the first that answers, skipped while their plug-in is
// disabled or cannot be called, and gone with the plug-in's hooks.
#include <gtest/gtest.h>

#include <string>

#include "engine/plugins/plugin_hooks.h"
#include "engine/plugins/plugin_registry.h"
#include "errors/error_codes.h"

namespace {

// Each Hook call appends "kind:a,b=answer " so the tests can check which hooks ran, in what order,
// and with what arguments.
std::string g_trace;

// The answer comes from the int passed as userData when the hook was added. That lets one function
// play every role.
int Hook(lua_State *, uint32_t kind, uintptr_t a, uintptr_t b, void *userData) {
    const int answer = *static_cast<int *>(userData);
    g_trace += std::to_string(kind) + ":" + std::to_string(a) + "," + std::to_string(b) + "=" +
               std::to_string(answer) + " ";
    return answer;
}

cxPlugin *g_goner;
// Removes all hooks of g_goner while CallPluginHooks is still walking them.
int RemovesItsPlugin(lua_State *, uint32_t, uintptr_t, uintptr_t, void *) {
    g_trace += "goes ";
    RemovePluginHooks(g_goner);
    return 0;
}

class PluginHooks : public ::testing::Test {
protected:
    cxPlugin a_{}, b_{};
    void SetUp() override { g_trace.clear(); }
    // The plug-ins live in the fixture, so their hooks must be gone before a_ and b_ are
    // destroyed.
    void TearDown() override {
        RemovePluginHooks(&a_);
        RemovePluginHooks(&b_);
    }
};

// Hooks of one kind run in the order added, across plug-ins. A line hook answering 0 passes on,
// and the first non-zero answer stops the rest, so b_'s 7 never runs. Drop-target hooks all run,
// and the 1055 answered first is returned, not the later 7.
TEST_F(PluginHooks, LineHooksStopAtTheFirstAnswerDropTargetHooksAllRun) {
    int zero = 0, stop = 1055, other = 7;
    ASSERT_EQ(AddPluginHook(&a_, CX_PLUGINHOOK_LINE, Hook, &zero), 0);
    ASSERT_EQ(AddPluginHook(&b_, CX_PLUGINHOOK_DROPTARGET, Hook, &stop), 0);
    ASSERT_EQ(AddPluginHook(&a_, CX_PLUGINHOOK_LINE, Hook, &stop), 0);
    ASSERT_EQ(AddPluginHook(&b_, CX_PLUGINHOOK_LINE, Hook, &other), 0);
    ASSERT_EQ(AddPluginHook(&a_, CX_PLUGINHOOK_DROPTARGET, Hook, &other), 0);
    EXPECT_EQ(CallPluginHooks(nullptr, CX_PLUGINHOOK_LINE, 0, 0), 1055);
    EXPECT_EQ(g_trace, "1:0,0=0 1:0,0=1055 ");
    g_trace.clear();
    EXPECT_EQ(CallPluginHooks(nullptr, CX_PLUGINHOOK_DROPTARGET, 42, 1), 1055);
    EXPECT_EQ(g_trace, "4:42,1=1055 4:42,1=7 ");
}

TEST_F(PluginHooks, DisabledUncallableAndRemovedPluginsAreNotAsked) {
    int stop = 1055, zero = 0;
    ASSERT_EQ(AddPluginHook(&a_, CX_PLUGINHOOK_LINE, Hook, &stop), 0);
    ASSERT_EQ(AddPluginHook(&b_, CX_PLUGINHOOK_LINE, Hook, &zero), 0);
    // Neither a disabled plug-in nor one marked uncallable is called. b_'s hook still answers each
    // time, which gives the two entries in the trace.
    a_.disabled = 1;
    EXPECT_EQ(CallPluginHooks(nullptr, CX_PLUGINHOOK_LINE, 0, 0), 0);
    a_.disabled = 0;
    a_.callingConvention = CX_CALLCONV_UNCALLABLE;
    EXPECT_EQ(CallPluginHooks(nullptr, CX_PLUGINHOOK_LINE, 0, 0), 0);
    a_.callingConvention = 0;
    EXPECT_EQ(g_trace, "1:0,0=0 1:0,0=0 ");
    RemovePluginHooks(&a_);
    g_trace.clear();
    EXPECT_EQ(CallPluginHooks(nullptr, CX_PLUGINHOOK_LINE, 0, 0), 0);
    EXPECT_EQ(g_trace, "1:0,0=0 ");
}

// After the first hook removes a_'s hooks, a_'s second hook is skipped but b_'s still runs.
TEST_F(PluginHooks, AHookThatRemovesItsPluginsHooksLetsTheOthersRun) {
    int zero = 0;
    g_goner = &a_;
    ASSERT_EQ(AddPluginHook(&a_, CX_PLUGINHOOK_DROPTARGET, RemovesItsPlugin, nullptr), 0);
    ASSERT_EQ(AddPluginHook(&a_, CX_PLUGINHOOK_DROPTARGET, Hook, &zero), 0);
    ASSERT_EQ(AddPluginHook(&b_, CX_PLUGINHOOK_DROPTARGET, Hook, &zero), 0);
    EXPECT_EQ(CallPluginHooks(nullptr, CX_PLUGINHOOK_DROPTARGET, 1, 0), 0);
    EXPECT_EQ(g_trace, "goes 4:1,0=0 ");
}

TEST_F(PluginHooks, WrongArgumentsAreRefused) {
    int zero = 0;
    EXPECT_EQ(AddPluginHook(nullptr, CX_PLUGINHOOK_LINE, Hook, &zero), ERR_WRONGUSAGE);
    EXPECT_EQ(AddPluginHook(&a_, CX_PLUGINHOOK_LINE, nullptr, &zero), ERR_WRONGUSAGE);
    // Only kinds 1 and 4 are accepted here. Calling an unaccepted kind runs nothing and answers 0.
    for (uint32_t kind : {0u, 2u, 3u, 5u})
        EXPECT_EQ(AddPluginHook(&a_, kind, Hook, &zero), ERR_WRONGUSAGE) << kind;
    EXPECT_EQ(CallPluginHooks(nullptr, 2, 0, 0), 0);
    EXPECT_EQ(g_trace, "");
}

}  // namespace
