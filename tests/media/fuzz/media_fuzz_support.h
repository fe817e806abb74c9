// Shared pieces of the media fuzz targets: reading typed answers out of the
// input (what a fake plug-in says), sections of the input, and a state with
// the sound library whose audio goes to alsa-lib's null PCM.
#pragma once

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

#include "display/events/event_library.h"
#include "engine/runtime/libraries.h"
#include "engine/vm/lua.h"
#include "media/sound/sound_library.h"
#include "platform/alsa/os_alsa.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/media/installed_hooks.h"

namespace cxfuzz {

// Answers taken from the input in order; once it runs dry every answer is
// 0 (and Empty tells). Thread-safe: the player's threads share a reader.
class Answers {
  public:
    Answers() = default;
    Answers(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    void Reset(const uint8_t *data, size_t size) {
        std::lock_guard<std::mutex> lock(m_);
        data_ = data, size_ = size, at_ = 0;
    }
    bool Empty() {
        std::lock_guard<std::mutex> lock(m_);
        return at_ >= size_;
    }
    uint8_t U8() {
        std::lock_guard<std::mutex> lock(m_);
        return at_ < size_ ? data_[at_++] : 0;
    }
    uint16_t U16() { return uint16_t(U8() | U8() << 8); }
    uint32_t U32() { return uint32_t(U16()) | uint32_t(U16()) << 16; }
    uint64_t U64() { return uint64_t(U32()) | uint64_t(U32()) << 32; }
    bool Bit() { return U8() & 1; }
    // 0..n-1
    uint32_t Pick(uint32_t n) { return n ? U8() % n : 0; }
    // A size as a plug-in may tell it: mostly near what is sane, sometimes
    // anything.
    int32_t Size(int32_t sane) {
        switch (Pick(8)) {
        case 0: return 0;
        case 1: return -int32_t(U8());
        case 2: return int32_t(U32());
        case 3: return sane + int32_t(U8() % 9) - 4;
        case 4: return std::numeric_limits<int32_t>::max() - int32_t(U8());
        case 5: return std::numeric_limits<int32_t>::min() + int32_t(U8());
        default: return int32_t(U16() % 97);
        }
    }
    // A time as a plug-in may tell it (seconds).
    double Time(double sane) {
        switch (Pick(10)) {
        case 0: return std::numeric_limits<double>::quiet_NaN();
        case 1: return std::numeric_limits<double>::infinity();
        case 2: return -std::numeric_limits<double>::infinity();
        case 3: return -1.0;
        case 4: return 0.0;
        case 5: {
            uint64_t bits = U64();
            double d;
            memcpy(&d, &bits, sizeof d);
            return d;
        }
        case 6: return sane + (int(U8()) - 128) / 100.0;
        case 7: return 1e300;
        default: return sane;
        }
    }

  private:
    std::mutex m_;
    const uint8_t *data_ = nullptr;
    size_t size_ = 0, at_ = 0;
};

// The input cut into parts: each part is a 16-bit length and that many
// bytes (the last part takes what is left).
struct Sections {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    void Next(const uint8_t **p, size_t *n, bool last = false) {
        size_t len = size - at;
        if (!last && size - at >= 2) {
            len = size_t(data[at] | data[at + 1] << 8);
            at += 2;
            if (len > size - at) len = size - at;
        } else if (!last) {
            len = size - at;
        }
        *p = data + at;
        *n = len;
        at += len;
    }
};

// alsa-lib's configuration: the device "cxfuzz" takes and drops every
// sample. Made once per process, before alsa-lib reads its configuration.
inline void NullAudioDevice() {
    static const bool once = [] {
        const std::string conf = cxfuzz::ScratchPath("asound");
        FILE *f = fopen(conf.c_str(), "w");
        if (!f) abort();
        fputs("pcm.cxfuzz { type null }\n", f);
        fclose(f);
        setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
        return true;
    }();
    (void)once;
}

// One state with the script, event and sound libraries for the whole run;
// the sound goes to the null device, a few times faster than real time.
inline lua_State *SoundState() {
    static lua_State *L = [] {
        NullAudioDevice();
        cxtest::InstallHooksThroughMedia();
        lua_State *s = lua_open();
        if (!s || OpenScriptLibraries(s) != 0 || OpenEventLibrary(s) != 0 || OpenSoundLibrary(s) != 0) abort();
        SoundSettingsListener(3, reinterpret_cast<intptr_t>("cxfuzz"));
        OsSetAlsaRealtime(0);
        OsSetAlsaPacing(4);
        return s;
    }();
    return L;
}

// Calls the global command (its name in lower case, as scripts store
// names) with what push pushes; 0 or the error code. Results are dropped.
template <class F>
int Call(lua_State *L, const char *name, F push) {
    lua_settop(L, 0);
    std::string lower(name);
    for (char &c : lower) c = char(tolower(static_cast<unsigned char>(c)));
    lua_pushstring(L, lower.c_str());
    lua_gettable(L, LUA_GLOBALSINDEX);
    push();
    const int err = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    lua_settop(L, 0);
    return err;
}

}  // namespace cxfuzz
