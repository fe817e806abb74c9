// Builds the bytecode of one script command call for test applets: the
// command's name in register 0, its arguments (constants, or tables of
// constants) in the registers after it.
#pragma once

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace cxe2e {

inline std::string Num(long v) { return "#" + std::to_string(v); }

// One argument of a command: a cxasm constant, or a table of them.
struct Arg {
    std::string constant;
    std::vector<std::pair<std::string, std::string>> table;
    Arg(int v) : constant(Num(v)) {}   // NOLINT: numbers read as arguments
    Arg(long v) : constant(Num(v)) {}  // NOLINT
    Arg(const char *text) : constant(std::string("\"") + text + "\"") {}  // NOLINT
    Arg(std::initializer_list<std::pair<std::string, std::string>> t) : table(t) {}
};

inline std::string Call(const std::string &name, std::initializer_list<Arg> args = {}) {
    std::string s = "        GETGLOBAL 0 \"" + name + "\"\n";
    int reg = 1;
    for (const Arg &a : args) {
        const std::string r = std::to_string(reg++);
        if (a.table.empty()) {
            s += "        LOADK " + r + " " + a.constant + "\n";
            continue;
        }
        s += "        NEWTABLE " + r + " 0 0\n";
        for (const auto &[key, value] : a.table) s += "        SETTABLE " + r + " \"" + key + "\" " + value + "\n";
    }
    return s + "        CALL 0 " + std::to_string(reg) + " 1\n";
}

}  // namespace cxe2e
