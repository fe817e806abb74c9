// The clean-up of a run that ends with memory exhausted: this program's
// own code allocates through wrappers (linked with --wrap) that fail every
// allocation while asked to, as a run that used up memory finds it; C++
// allocations (the library's too) go through this program's operator new,
// which fails at the same time.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <new>
#include <string>

#include "engine/runtime/runtime.h"
#include "engine/vm/vm_internal.h"
#include "errors/errors.h"
#include "io/dos/dos.h"
#include "shell/player_main.h"
#include "tests/shell/test_files.h"
#include "tools/applet-writer/applet_writer.h"
#include "tools/cxasm/asm_text.h"

namespace {
std::atomic<bool> g_exhausted{false};
}

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *block, size_t size);
void *__wrap_malloc(size_t size) { return g_exhausted ? nullptr : __real_malloc(size); }
void *__wrap_calloc(size_t count, size_t size) { return g_exhausted ? nullptr : __real_calloc(count, size); }
void *__wrap_realloc(void *block, size_t size) {
    return g_exhausted && size > 0 ? nullptr : __real_realloc(block, size);
}
}

void *operator new(size_t size) {
    if (!g_exhausted)
        if (void *p = __real_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void *operator new[](size_t size) { return operator new(size); }
void *operator new(size_t size, const std::nothrow_t &) noexcept {
    return g_exhausted ? nullptr : __real_malloc(size ? size : 1);
}
void *operator new[](size_t size, const std::nothrow_t &tag) noexcept { return operator new(size, tag); }
void operator delete(void *p) noexcept { free(p); }
void operator delete[](void *p) noexcept { free(p); }
void operator delete(void *p, size_t) noexcept { free(p); }
void operator delete[](void *p, size_t) noexcept { free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { free(p); }

namespace {

// Fills the registry's hash part to its last node, as a long run may
// leave it: the next new key (the free list's, when a reference is first
// dropped) needs a larger part.
void FillRegistry(lua_State *L) {
    Table *reg = hvalue(registry(L));
    for (int i = 0; i < 4096; ++i) {
        int used = 0;
        for (int n = 0; n < sizenode(reg); ++n) used += !ttisnil(&reg->node[n].i_val);
        if (used == sizenode(reg)) return;
        lua_pushstring(L, ("pad" + std::to_string(i)).c_str());
        lua_pushboolean(L, 1);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    FAIL() << "the registry never filled up";
}

const char kMain[] = R"(
.source "=main.cxs"
        RETURN 0 1
)";

// Before: the main chunk's reference was dropped outside a protected call
// and the raise of out of memory ended the process ("Unprotected script
// error 1000"), before the temporary files were removed.
TEST(CleanupWithMemoryExhausted, RunsToItsEnd) {
    cxtest::TempDir dir;
    const std::string temp = dir.Path("temporary.dat");
    cxtest::WriteText(temp, "scratch");
    ASSERT_EQ(AddTemporaryFile(temp.c_str()), 0);

    ResetPlayerState();
    ResetErrorPosition();
    auto *opts = static_cast<cxStartupOptions *>(calloc(1, sizeof(cxStartupOptions)));
    InitStartupOptions(opts);
    lua_State *L = lua_open();
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(OpenScriptLibraries(L), 0);
    cxApplet *applet = NewApplet();
    cxtools::AppletWriter writer;
    const std::vector<uint8_t> chunk = cxasm::assembleText(kMain);
    writer.AddMainChunk(cxtools::Bytes(chunk.begin(), chunk.end()));
    ASSERT_TRUE(writer.Write(dir.Path("a.cxa")));
    ASSERT_EQ(ReadAppletHeader(applet, dir.Path("a.cxa").c_str(), 0, 0), 0);
    ASSERT_EQ(LoadApplet(applet), 0);
    ASSERT_EQ(LoadScriptChunk(L, applet), 0);
    ASSERT_NO_FATAL_FAILURE(FillRegistry(L));

    testing::internal::CaptureStdout();
    g_exhausted = true;
    const int status = CleanupAndExit(ERR_MEM, L, opts, applet);
    g_exhausted = false;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error: Out of memory!\n");
    EXPECT_EQ(status, CX_EXIT_FAILURE);
    EXPECT_NE(access(temp.c_str(), F_OK), 0) << "the temporary file was left";
    ResetPlayerState();
}

// The report is composed under the protection of the other clean-up
// steps, into room of its own: a source name too long for a string's own
// buffer needed an allocation whose failure escaped CleanupAndExit and
// ended the player before anything was cleaned up.
TEST(CleanupWithMemoryExhausted, TheReportStillNamesWhereTheErrorHappened) {
    cxtest::TempDir dir;
    const std::string temp = dir.Path("temporary.dat");
    cxtest::WriteText(temp, "scratch");
    ASSERT_EQ(AddTemporaryFile(temp.c_str()), 0);

    ResetPlayerState();
    ResetErrorPosition();
    auto *opts = static_cast<cxStartupOptions *>(calloc(1, sizeof(cxStartupOptions)));
    InitStartupOptions(opts);
    lua_State *L = lua_open();
    ASSERT_NE(L, nullptr);
    ASSERT_EQ(OpenScriptLibraries(L), 0);
    const std::string source = "a-script-with-a-rather-long-name.cxs";
    SetErrorPosition(7, source.c_str(), "----");

    testing::internal::CaptureStdout();
    g_exhausted = true;
    const int status = CleanupAndExit(ERR_MEM, L, opts, nullptr);
    g_exhausted = false;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), source + ":7: Out of memory!\n");
    EXPECT_EQ(status, CX_EXIT_FAILURE);
    EXPECT_NE(access(temp.c_str(), F_OK), 0) << "the temporary file was left";
    ResetPlayerState();
    ResetErrorPosition();
}

}  // namespace
