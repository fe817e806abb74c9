// The fonts sub-table of the plug-in API. The font layer frees a font on
// its first close, and a freed record's address is soon a new font's: so
// the opens are counted per plug-in (the library whose code called) and
// handle, a close is honoured only against an open of the same plug-in,
// and what a plug-in leaves open is closed for it when it is retired, or
// at the end of the run before the font engines stop (they own the
// faces).
#include "shell/plugins/api_fonts.h"

#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "errors/error_codes.h"
#include "shell/plugins/api_tables.h"
#include "shell/plugins/plugin_internal.h"
#include "text/fonts/font.h"

namespace {

using Key = std::pair<const void *, cxOsFont *>;  // {library, font}

std::mutex g_lock;
std::map<Key, unsigned> g_opens;

// The fonts to close, taken off the table under the lock; closed outside it.
void CloseTaken(const std::vector<std::pair<cxOsFont *, unsigned>> &taken) {
    for (const auto &[font, count] : taken)
        for (unsigned i = 0; i < count; i++) OsCloseFont(font);
}

template <class Pick>
void CloseWhere(Pick pick) {
    std::vector<std::pair<cxOsFont *, unsigned>> taken;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        for (auto it = g_opens.begin(); it != g_opens.end();) {
            if (pick(it->first.first)) {
                taken.emplace_back(it->first.second, it->second);
                it = g_opens.erase(it);
            } else {
                ++it;
            }
        }
    }
    CloseTaken(taken);
}

// The caller is the code that called the slot: the plug-in's own, as the
// slots are reached only through the table.
__attribute__((noinline)) int OpenFont(const char *name, int32_t size, int32_t engine, int glyphCache,
                                       int usePoints, int linked, void **out) {
    const void *library = PluginLibraryOf(__builtin_extract_return_addr(__builtin_return_address(0)));
    if (out) *out = nullptr;
    if (!name || !out) return ERR_WRONGUSAGE;
    cxOsFont *font = nullptr;
    if (const int err = OpenPlatformFont(name, size, engine, glyphCache, usePoints, linked, &font)) return err;
    bool counted = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        try {
            g_opens[{library, font}]++;
            counted = true;
        } catch (const std::bad_alloc &) {
        }
    }
    // A font not counted would never be closed for the plug-in.
    if (!counted) {
        OsCloseFont(font);
        return ERR_MEM;
    }
    *out = font;
    return 0;
}

__attribute__((noinline)) void CloseFont(void *handle) {
    const void *library = PluginLibraryOf(__builtin_extract_return_addr(__builtin_return_address(0)));
    auto *font = static_cast<cxOsFont *>(handle);
    {
        std::lock_guard<std::mutex> hold(g_lock);
        auto it = g_opens.find({library, font});
        // A font this plug-in does not hold open is someone else's, or gone.
        if (!font || it == g_opens.end()) return;
        if (--it->second == 0) g_opens.erase(it);
    }
    OsCloseFont(font);
}

}  // namespace

void ClosePluginFontsOf(const void *library) {
    CloseWhere([library](const void *owner) { return owner == library; });
}

void CloseAllPluginFonts() {
    CloseWhere([](const void *) { return true; });
}

const cxApiFonts kApiFonts = {
    .OpenFont = OpenFont,
    .CloseFont = CloseFont,
};
