/*
 * Turns a comma-separated list of NAME or NAME=VALUE entries into script constants. A value is
 * quoted text, a number literal, or otherwise the bare text up to the comma; an entry without a
 * value gets the number 1. Every entry is parsed and checked before any constant is defined, so
 * one bad or repeated entry leaves none of the list defined. A name is repeated if
 * `ParseConstantName` returns 0 for "#NAME", or if an earlier entry in the list has the same name
 * ignoring case.
 */
#include "shell/command_constants.h"

#include <cctype>
#include <string>
#include <vector>

#include "engine/runtime/calls.h"
#include "engine/runtime/number_literal.h"
#include "engine/vm/lauxlib.h"
#include "errors/error_codes.h"
#include "errors/errors.h"

namespace {

struct Entry {
    std::string name;
    bool isText = false;
    std::string text;
    // The value a bare NAME gets.
    double number = 1;
};

void SkipBlanks(const char *&p) {
    while (*p == ' ' || *p == '\t') p++;
}

// The entry as detail and what is wrong with it as the reason.
int Refuse(const char *start, const char *end, const char *why) {
    std::string entry(start, end);
    const size_t first = entry.find_first_not_of(" \t");
    // Only leading blanks are removed from the detail; an entry of nothing but blanks becomes
    // empty.
    entry.erase(0, first == std::string::npos ? entry.size() : first);
    SetErrorDetail(entry.c_str());
    SetErrorReason(ERR_ARGS, ("the entry " + entry + " " + why).c_str());
    return ERR_ARGS;
}

// One entry up to its comma (or the end); p is left behind the comma.
int ReadEntry(const char *&p, Entry *e) {
    const char *start = p;
    SkipBlanks(p);
    // On a bad first character the scan skips to the comma, so the detail shows the whole entry.
    if (!(isalpha(static_cast<unsigned char>(*p)) || *p == '_')) {
        while (*p && *p != ',') p++;
        return Refuse(start, p, "has no name (a letter or _ first)");
    }
    while (isalnum(static_cast<unsigned char>(*p)) || *p == '_') e->name += *p++;
    SkipBlanks(p);
    if (*p == '=') {
        p++;
        SkipBlanks(p);
        if (*p == '"') {
            // Quoted text has no escapes and runs to the next quote, commas included: `A="x,y"`
            // gives the text `x,y`.
            const char *close = p + 1;
            while (*close && *close != '"') close++;
            if (!*close) return Refuse(start, close, "has an unclosed quote");
            e->isText = true;
            e->text.assign(p + 1, close);
            p = close + 1;
            SkipBlanks(p);
        } else {
            const char *value = p;
            while (*p && *p != ',') p++;
            const char *last = p;
            while (last > value && (last[-1] == ' ' || last[-1] == '\t')) last--;
            const std::string text(value, last);
            size_t used = 0;
            int error = 0;
            const double v = ParseNumberLiteral(text.c_str(), &used, &error);
            // The whole value must be one number literal. "12px" stays as text, and "A=" gives
            // empty text.
            if (!error && used == text.size() && !text.empty()) {
                e->number = v;
            } else {
                e->isText = true;
                e->text = text;
            }
        }
    }
    // An unquoted value always stops at a comma or the end, so only a quoted text or a name
    // followed by something other than '=' can get here.
    if (*p && *p != ',') {
        // Only a quoted text stops before its comma.
        const bool quoted = e->isText;
        while (*p && *p != ',') p++;
        return Refuse(start, p, quoted ? "has more after its closing quote" : "is not NAME or NAME=VALUE");
    }
    if (*p == ',') p++;
    return 0;
}

}  // namespace

extern "C" int DefineCommandLineConstants(lua_State *L, const char *list) {
    if (!list) return 0;
    std::vector<Entry> entries;
    // Blanks after the last comma end the list, but an empty entry between two commas is refused
    // as having no name.
    for (const char *p = list; *p;) {
        const char *q = p;
        SkipBlanks(q);
        if (!*q) break;
        Entry e;
        if (int err = ReadEntry(p, &e)) return err;
        const std::string reference = "#" + e.name;
        bool twice = ParseConstantName(L, reference.c_str(), nullptr, nullptr, nullptr) == 0;
        for (const Entry &other : entries) {
            if (other.name.size() != e.name.size()) continue;
            bool same = true;
            for (size_t i = 0; i < e.name.size() && same; i++)
                same = tolower(static_cast<unsigned char>(other.name[i])) == tolower(static_cast<unsigned char>(e.name[i]));
            twice = twice || same;
        }
        if (twice) {
            SetErrorDetail(e.name.c_str());
            return ERR_CSTDOUBLEDEF;
        }
        entries.push_back(e);
    }
    for (const Entry &e : entries) {
        // Each constant goes in as a one-row table ended by a null row. The text is null for a
        // numeric entry.
        const luaL_Const row[2] = {{e.name.c_str(), e.isText ? e.text.c_str() : nullptr, e.number},
                                   {nullptr, nullptr, 0}};
        luaL_openconstants(L, row, 0);
    }
    return 0;
}
