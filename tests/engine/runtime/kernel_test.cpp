// Kernel tags, console output, bounded copies, dates and the list helpers.
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tests/engine/runtime/vm_fixture.h"

namespace {

using cxtest::VmTest;

TEST_F(VmTest, KernelTagsAreSetAndRead) {
    // Each variable starts at a value no tag sets, so a tag that is not read shows up. The unknown
    // tag 999 must leave 77 in place.
    int quiet = -1, nesting = -1, preload = -1, hookOff = -1, abortFlag = -1, unknown = 77;
    // Tags come in tag/value pairs ended by CX_KTAG_END. Nesting counts up on 1 and down on 0: 1 +
    // 1 - 1 leaves 1. The unknown 999 and its value 5 are skipped.
    SetKernelTags(L, CX_KTAG_QUIET, 1, CX_KTAG_PRELOADING, 1, CX_KTAG_CALLBACKNESTING, 1, CX_KTAG_CALLBACKNESTING, 1,
                  CX_KTAG_CALLBACKNESTING, 0, 999, 5, CX_KTAG_END);
    *GetUserAbortFlagAddress() = 1;
    GetKernelTags(L, CX_KTAG_QUIET, &quiet, CX_KTAG_CALLBACKNESTING, &nesting, CX_KTAG_PRELOADING, &preload,
                  CX_KTAG_LINEHOOKOFF, &hookOff, CX_KTAG_USERABORT, &abortFlag, 999, &unknown, CX_KTAG_END);
    EXPECT_EQ(quiet, 1);
    EXPECT_EQ(nesting, 1);
    EXPECT_EQ(preload, 1);
    EXPECT_EQ(hookOff, 0);
    EXPECT_EQ(abortFlag, 1);
    EXPECT_EQ(unknown, 77);
    // Nesting is lowered twice from 1 but stops at 0.
    SetKernelTags(L, CX_KTAG_USERABORT, 0, CX_KTAG_CALLBACKNESTING, 0, CX_KTAG_CALLBACKNESTING, 0, CX_KTAG_END);
    GetKernelTags(L, CX_KTAG_USERABORT, &abortFlag, CX_KTAG_CALLBACKNESTING, &nesting, CX_KTAG_END);
    EXPECT_EQ(abortFlag, 0);
    EXPECT_EQ(nesting, 0); // never below zero
    // The "singlemusic" control reads 0 before the script libraries are opened and 1 after. An
    // unknown name answers -1.
    EXPECT_EQ(LegacyControl("singlemusic", -1), 0);
    ASSERT_EQ(OpenScriptLibraries(L), 0);
    EXPECT_EQ(LegacyControl("singlemusic", -1), 1);
    EXPECT_EQ(LegacyControl("other", 1), -1);
}

TEST_F(VmTest, LineHookCommandsSwitchTheKernelTag) {
    ASSERT_EQ(OpenScriptLibraries(L), 0);
    int off = -1;
    EXPECT_EQ(Call("DisableLineHook"), 0);
    GetKernelTags(L, CX_KTAG_LINEHOOKOFF, &off, CX_KTAG_END);
    EXPECT_EQ(off, 1);
    EXPECT_EQ(Call("EnableLineHook"), 0);
    GetKernelTags(L, CX_KTAG_LINEHOOKOFF, &off, CX_KTAG_END);
    EXPECT_EQ(off, 0);
    // The line-hook commands take no arguments, so one extra argument is refused.
    EXPECT_EQ(Call("EnableLineHook", [&] { lua_pushnumber(L, 1); }), ERR_TOOMANYARGS);
}

TEST_F(VmTest, ProgressLinesHonourQuiet) {
    testing::internal::CaptureStdout();
    // Only the last path part is shown, after "/" or ":". Mode 1 adds "..." and waits for the done
    // message. Mode 0 leaves the line open for the next PrintMessage.
    PrintStatusMessage("Loading brush %s", "/data/pics/sky.png", 1);
    PrintDoneMessage();
    PrintStatusMessage("Opening file %s", "C:name.txt", 0);
    PrintMessage("[%d]\n", 5);
    // Quiet hides the status and done messages, but PrintMessage still prints.
    SetKernelTags(L, CX_KTAG_QUIET, 1, CX_KTAG_END);
    PrintStatusMessage("Loading brush %s", "x.png", 1);
    PrintDoneMessage();
    PrintMessage("still printed\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Loading brush sky.png...done\nOpening file name.txt[5]\nstill printed\n");
}

// A progress line left open by a load that failed is ended before what
// follows needs a line of its own; one already ended is not ended twice.
TEST_F(VmTest, AnOpenProgressLineIsEndedOnce) {
    testing::internal::CaptureStdout();
    // With no open line nothing is written. The first call after "gone.png..." adds the newline
    // and the second adds none.
    EndProgressLine();
    PrintStatusMessage("Loading brush %s", "gone.png", 1);
    EndProgressLine();
    EndProgressLine();
    PrintStatusMessage("Loading brush %s", "ok.png", 1);
    PrintDoneMessage();
    // Lines already ended by "done" or by the printed newline get no second newline.
    EndProgressLine();
    PrintStatusMessage("Opening file %s", "f", 0);
    PrintMessage("[%d]\n", 5);
    EndProgressLine();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Loading brush gone.png...\nLoading brush ok.png...done\nOpening file f[5]\n");
}

TEST(TextUtils, BoundedCopiesReportTruncation) {
    char buf[6];
    // "hello" plus its terminator fills the six bytes exactly. "hello!" is cut to five characters
    // and reported with 0.
    EXPECT_EQ(StrCopySafe(buf, sizeof buf, "hello"), 1);
    EXPECT_STREQ(buf, "hello");
    EXPECT_EQ(StrCopySafe(buf, sizeof buf, "hello!"), 0);
    EXPECT_STREQ(buf, "hello");
    // A zero size writes nothing and reports truncation.
    EXPECT_EQ(StrCopySafe(buf, 0, "x"), 0);
    StrCopySafe(buf, sizeof buf, "ab");
    EXPECT_EQ(StrCatSafe(buf, sizeof buf, "cd"), 1);
    EXPECT_STREQ(buf, "abcd");
    // "abcd" plus "ef" would need 7 bytes; the copy keeps "abcde" and answers 0.
    EXPECT_EQ(StrCatSafe(buf, sizeof buf, "ef"), 0);
    EXPECT_STREQ(buf, "abcde");
    char full[3] = {'x', 'y', 'z'}; // no terminator: left alone
    // With no terminator inside the size there is nowhere to append, so the buffer is left as it
    // is.
    EXPECT_EQ(StrCatSafe(full, sizeof full, "a"), 0);
    EXPECT_EQ(full[2], 'z');
}

TEST(TextUtils, DatesUseEnglishMonths) {
    struct tm t {};
    t.tm_year = 2024 - 1900;
    // tm_mon counts from 0, so 2 is March. mktime reads local time, which FormatDate reads back in
    // the same zone.
    t.tm_mon = 2;
    t.tm_mday = 5;
    t.tm_hour = 7;
    t.tm_min = 8;
    t.tm_sec = 9;
    t.tm_isdst = -1;
    char buf[256];
    EXPECT_STREQ(FormatDate(buf, static_cast<long long>(mktime(&t))), "05-Mar-2024 07:08:09");
    // Past a 32-bit time_t: the date, never a date wrapped into 1901.
    EXPECT_EQ(std::string(FormatDate(buf, 2147688000LL)).substr(0, 11), "21-Jan-2038");
    // The date and time take 20 characters, as in "05-Mar-2024 07:08:09".
    EXPECT_EQ(strlen(FormatCurrentDate(buf)), 20u);
}

TEST(Lists, NodesMoveBetweenPositionsAndLists) {
    cxList a, b;
    InitList(&a);
    InitList(&b);
    cxListNode n[4] = {};
    AddListTail(&a, &n[1]);
    // AddListHead puts n[0] before n[1], and InsertListNode places n[2] after n[1], giving the
    // order 0 to 3.
    AddListHead(&a, &n[0]);
    AddListTail(&a, &n[3]);
    InsertListNode(&a, &n[2], &n[1]);
    cxListNode *order[4];
    int i = 0;
    for (cxListNode *p = a.head; p; p = p->next) order[i++] = p;
    ASSERT_EQ(i, 4);
    for (int k = 0; k < 4; k++) EXPECT_EQ(order[k], &n[k]);
    EXPECT_EQ(a.tail, &n[3]);
    EXPECT_EQ(n[3].prev, &n[2]);
    // Adding a node that is still in another list unlinks it first. So a drops to 3 nodes and n[1]
    // is joined straight to n[3].
    AddListTail(&b, &n[2]); // leaves a first
    EXPECT_EQ(a.count, 3);
    EXPECT_EQ(n[1].next, &n[3]);
    EXPECT_EQ(b.head, &n[2]);
    // Removing the same node twice changes nothing the second time: the count goes from 3 to 2,
    // not to 1.
    RemoveListNode(&n[0]);
    RemoveListNode(&n[0]);
    EXPECT_EQ(a.head, &n[1]);
    EXPECT_EQ(a.count, 2);
}

} // namespace
