/*
 * Gives each distinct plug-in object name a kind number, case-insensitively, from
 * CX_OBJ_FIRST_PLUGIN up, by its position in a process-wide list that only grows.
 */
#include "engine/runtime/object_kinds.h"

#include <new>
#include <string>
#include <vector>

#include "engine/charset/charset.h"
#include "engine/runtime/objects.h"

namespace {

// Kind CX_OBJ_FIRST_PLUGIN + i is named Names()[i].
std::vector<std::string> &Names() {
    // Built on the first call and kept for the whole run.
    static std::vector<std::string> names;
    return names;
}

}  // namespace

extern "C" int RegisterObjectKind(const char *name) {
    if (!name || !*name) return 0;
    std::vector<std::string> &names = Names();
    // A linear search: the first match by Latin-1 case-folding wins.
    for (size_t i = 0; i < names.size(); i++)
        if (Latin1CompareNoCase(names[i].c_str(), name) == 0) return CX_OBJ_FIRST_PLUGIN + static_cast<int>(i);
    // Keeps the kinds inside an int32 object header.
    if (names.size() >= static_cast<size_t>(INT32_MAX - CX_OBJ_FIRST_PLUGIN)) return 0;
    try {
        names.emplace_back(name);
    } catch (const std::bad_alloc &) {
        return 0;
    }
    // The new name is last, so the first name ever registered gets CX_OBJ_FIRST_PLUGIN.
    return CX_OBJ_FIRST_PLUGIN + static_cast<int>(names.size() - 1);
}
