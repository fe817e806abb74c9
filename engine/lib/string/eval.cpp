// Eval: the expression evaluator. Numbers in the system's literal syntax
// ("$" and "0x" hexadecimal, "%" binary, decimals), constants after "#",
// variables from an optional table, parentheses and the operators
// + - * / % (integer remainder) ^ (power) with unary minus and plus.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/charset/charset.h"
#include "engine/lib/string/string_internal.h"
#include "engine/runtime/runtime.h"
#include "engine/runtime/number_literal.h"

namespace cxstring {

namespace {

// Evaluates an arithmetic text by recursive descent in one left-to-right pass over a shared
// cursor, with one method per precedence level. Additive calls Term, Term calls Power, Power calls
// Unary, and Unary calls Primary, which recurses back into Additive for parentheses. Every failure
// throws EvalError carrying an error code, and CmdEval catches it and returns that code. All
// levels share the depth counter through the Nest guard, and variable names resolve against a
// script table held at a stack index.
struct EvalError {
    int code;
};

class Evaluator {
public:
    // vars is the stack index of the variable table, or 0 when none was given.
    Evaluator(lua_State *L, const char *text, int vars) : L_(L), p_(text), vars_(vars) {}

    double Run() {
        double v = Additive();
        Skip();
        // Anything left after a complete expression, as in "1 2", is a syntax error.
        if (*p_) throw EvalError{ERR_SYNTAXERROR};
        return v;
    }

private:
    lua_State *L_;
    const char *p_;
    int vars_;
    int depth_ = 0;

    // Every recursive path counts its depth: a long run of "-" or "^" would
    // otherwise overflow the C stack.
    struct Nest {
        int &depth;
        explicit Nest(int &d) : depth(d) {
            // The increment is undone before throwing because a constructor that throws never runs
            // its destructor.
            if (++depth > kMaxDepth) {
                --depth;
                throw EvalError{ERR_COMPLEXPATTERN};
            }
        }
        ~Nest() { depth--; }
    };
    static constexpr int kMaxDepth = 200;

    void Skip() {
        while (*p_ == ' ' || *p_ == '\t' || *p_ == '\n' || *p_ == '\r') p_++;
    }

    // Left-associative: "10-3-2" loops as (10-3)-2 = 5.
    double Additive() {
        double v = Term();
        for (;;) {
            Skip();
            if (*p_ == '+') {
                p_++;
                v += Term();
            } else if (*p_ == '-') {
                p_++;
                v -= Term();
            } else {
                return v;
            }
        }
    }

    // Truncates toward zero and saturates to the 32-bit range, with NaN giving 0, so the cast
    // below only sees values that fit.
    static int32_t ToInt(double v) {
        if (std::isnan(v)) return 0;
        if (v <= -2147483648.0) return INT32_MIN;
        if (v >= 2147483647.0) return INT32_MAX;
        return static_cast<int32_t>(v);
    }

    double Term() {
        double v = Power();
        for (;;) {
            Skip();
            char op = *p_;
            if (op != '*' && op != '/' && op != '%') return v;
            p_++;
            double r = Power();
            if (op == '*') {
                v *= r;
            } else if (op == '/') {
                if (r == 0) throw EvalError{ERR_ZERODIVISION};
                v /= r;
            } else {
                // "%" works on truncated integers, so 7.9 % 2.5 becomes 7 % 2 = 1. The sign
                // follows the left side, so -7 % 2 is -1.
                int32_t a = ToInt(v), b = ToInt(r);
                if (b == 0) throw EvalError{ERR_ZERODIVISION};
                // A divisor of -1 always leaves remainder 0. Answering it here keeps INT32_MIN %
                // -1, which overflows, from being evaluated.
                v = (b == -1) ? 0 : static_cast<double>(a % b);
            }
        }
    }

    // Recursing on the right makes "^" right-associative: 2^3^2 = 2^9 = 512. The left operand
    // comes from Unary, so "-2^2" is (-2)^2 = 4.
    double Power() {
        double v = Unary();
        Skip();
        if (*p_ == '^') {
            p_++;
            Nest nest(depth_);
            return std::pow(v, Power());
        }
        return v;
    }

    double Unary() {
        Skip();
        if (*p_ == '-') {
            p_++;
            Nest nest(depth_);
            return -Unary();
        }
        if (*p_ == '+') {
            p_++;
            Nest nest(depth_);
            return Unary();
        }
        return Primary();
    }

    double Primary() {
        Skip();
        // Counting here also bounds how deeply parentheses can nest.
        Nest nest(depth_);
        if (*p_ == '(') {
            p_++;
            double v = Additive();
            Skip();
            if (*p_ != ')') throw EvalError{ERR_BRACKETCLOSE};
            p_++;
            return v;
        }
        if (*p_ == '#') {
            size_t used = 0;
            int type = 0;
            double v = 0;
            if (int err = ParseConstantName(L_, p_, &used, &type, &v)) throw EvalError{err};
            if (type != LUA_TNUMBER) throw EvalError{ERR_VALUEEXPECTED};
            p_ += used;
            return v;
        }
        if (isalpha(static_cast<unsigned char>(*p_)) || *p_ == '_') {
            const char *start = p_;
            while (isalnum(static_cast<unsigned char>(*p_)) || *p_ == '_') p_++;
            return Variable(std::string(start, p_));
        }
        size_t used = 0;
        int err = 0;
        double v = ParseNumberLiteral(p_, &used, &err);
        // Consuming nothing without an error, as at an empty text or a stray ")", is a syntax
        // error.
        if (err || used == 0) throw EvalError{err ? err : ERR_SYNTAXERROR};
        p_ += used;
        return v;
    }

    double Variable(const std::string &name) {
        if (vars_) {
            // Entries are read from index 0 until the first nil. Entries that are not tables are
            // skipped, names compare without regard to case, and the first match wins.
            for (int i = 0;; i++) {
                lua_rawgeti(L_, vars_, i);
                if (lua_isnil(L_, -1)) {
                    lua_pop(L_, 1);
                    break;
                }
                if (lua_istable(L_, -1)) {
                    lua_pushstring(L_, "name");
                    lua_gettable(L_, -2);
                    const char *n = lua_type(L_, -1) == LUA_TSTRING ? lua_tostring(L_, -1) : nullptr;
                    bool same = n && StrCompareNoCase(n, name.c_str()) == 0;
                    lua_pop(L_, 1);
                    if (same) {
                        lua_pushstring(L_, "value");
                        lua_gettable(L_, -2);
                        if (!lua_isnumber(L_, -1)) throw EvalError{ERR_NUMBEREXPECTED};
                        double v = lua_tonumber(L_, -1);
                        // Pops both the value and the entry, leaving the stack as it was before
                        // the loop.
                        lua_pop(L_, 2);
                        return v;
                    }
                }
                lua_pop(L_, 1);
            }
        }
        // Reached for an unknown name, and for every name when no table was given.
        SetErrorDetail(name.c_str());
        throw EvalError{ERR_FINDCST};
    }
};

} // namespace

// Eval(expression[, variables]) -> number. variables is a table of
// entries (from index 0) with the fields "name" and "value".
int CmdEval(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    const char *text = luaL_checkstring(L, 1);
    int vars = 0;
    if (!lua_isnoneornil(L, 2)) {
        luaL_checktable(L, 2);
        vars = 2;
    }
    try {
        Evaluator e(L, text, vars);
        lua_pushnumber(L, e.Run());
        return 1;
    } catch (const EvalError &e) {
        // An evaluation error ends the command with its code as the return value.
        return e.code;
    }
}

} // namespace cxstring
