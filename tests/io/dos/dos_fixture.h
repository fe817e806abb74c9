// A virtual machine with the dos library open and a fresh folder per test.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "io/dos/dos.h"
#include "tests/engine/runtime/vm_fixture.h"
#include "tests/io/installed_hooks.h"

namespace cxtest {

// Each test gets a state with the script and dos libraries open and its own empty folder under
// /tmp, and names its files relative to that folder through Path, Put and Get.
class DosTest : public VmTest {
protected:
    std::string dir;

    // The hooks go in before either library is opened, and a failed open ends the test before any
    // folder is made.
    void SetUp() override {
        VmTest::SetUp();
        InstallHooksThroughIo();
        ASSERT_EQ(OpenScriptLibraries(L), 0);
        ASSERT_EQ(OpenDosLibrary(L), 0);
        // mkdtemp rewrites the six X's in place, so the template has to be a writable array, not a
        // string literal.
        char tmpl[] = "/tmp/cxdos.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    // Dos objects are freed before the base teardown and the hooks are removed only after it; then
    // the folder is deleted with everything the test left in it.
    void TearDown() override {
        FreeDosObjects(L);
        VmTest::TearDown();
        RemoveHooksThroughIo();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)!system(cmd.c_str());
    }
    std::string Path(const std::string &name) const { return dir + "/" + name; }
    void Put(const std::string &name, const std::string &bytes) {
        // The temporary stream is flushed and closed at the end of this statement, so the bytes
        // are on disk before the next line runs.
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }
    std::string Get(const std::string &name) {
        std::ifstream in(Path(name), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Output of a shell command, without the last line end.
    static std::string Shell(const std::string &cmd) {
        std::string out;
        FILE *p = popen(cmd.c_str(), "r");
        // A failed popen gives an empty string.
        if (!p) return out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        // After the pipe is closed, every trailing newline is popped, so one-line outputs compare
        // equal to bare strings such as a file name.
        pclose(p);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // Commands with string and number arguments.
    struct Arg {
        // The constructors are implicit so that one braced list can mix numbers, strings and
        // nullptr; int and double both become Num, and nullptr pushes nil.
        enum { Num, Str, Nil } kind;
        double n;
        std::string s;
        Arg(double v) : kind(Num), n(v) {}
        Arg(int v) : kind(Num), n(v) {}
        Arg(const char *v) : kind(Str), n(0), s(v) {}
        Arg(const std::string &v) : kind(Str), n(0), s(v) {}
        Arg(std::nullptr_t) : kind(Nil), n(0) {}
    };
    // Pushes the arguments in list order inside the callback given to Call and returns Call's
    // result.
    int Do(const char *name, std::initializer_list<Arg> args) {
        return Call(name, [&] {
            for (const Arg &a : args) {
                if (a.kind == Arg::Num) lua_pushnumber(L, a.n);
                else if (a.kind == Arg::Str) lua_pushlstring(L, a.s.data(), a.s.size());
                else lua_pushnil(L);
            }
        });
    }
    int Open(int id, const std::string &name, int mode) { return Do("OpenFile", {id, Path(name), mode}); }
    // A field of the table at index.
    std::string Field(int index, const char *key) {
        // Pushing the key shifts relative indices, so index should be absolute; numbers also pass
        // lua_isstring and come back as text, and any other value comes back as "<nil>".
        lua_pushstring(L, key);
        lua_gettable(L, index);
        std::string v = lua_isstring(L, -1) ? std::string(lua_tostring(L, -1)) : std::string("<nil>");
        lua_pop(L, 1);
        return v;
    }
    void SetGlobal(const char *name, const std::string &value) {
        lua_pushstring(L, name);
        lua_pushlstring(L, value.data(), value.size());
        lua_settable(L, LUA_GLOBALSINDEX);
    }
    void SetGlobal(const char *name, double value) {
        lua_pushstring(L, name);
        lua_pushnumber(L, value);
        lua_settable(L, LUA_GLOBALSINDEX);
    }
    // A zero threshold makes Lua 5.0 collect at once, so unreferenced objects are collected before
    // the next line.
    void FullCollect() { lua_setgcthreshold(L, 0); }
};

// Mode numbers passed as the third argument of OpenFile.
constexpr int MODE_READWRITE = 1004, MODE_READ = 1005, MODE_WRITE = 1006;

}  // namespace cxtest
