// Test assembler: the text parser over the builder.
#include "tools/cxasm/asm_text.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <sstream>

namespace cxasm {
namespace {

// Maps a mnemonic to its opcode and the form letter that parseInstruction switches on.
struct OpInfo {
    const char *name;
    int op;
    char form; // see parseInstruction
};

// Forms: R = A B (registers), K = A const, G = A name constant, B = A B C
// (plain numbers), X = A B RK, S = A RK RK, T = SELF A B RK, C = A B C
// (call-like numbers), J = label, Q = A label, E = flag RK RK, L = A Bx,
// U = A B (upvalue), F = A name of a nested function, O = A (only),
// Y = A C (numbers).
const OpInfo kOps[] = {
    {"MOVE", OP_MOVE, 'R'},         {"LOADK", OP_LOADK, 'K'},       {"LOADBOOL", OP_LOADBOOL, 'B'},
    {"LOADNIL", OP_LOADNIL, 'R'},   {"GETUPVAL", OP_GETUPVAL, 'U'}, {"GETGLOBAL", OP_GETGLOBAL, 'G'},
    {"GETTABLE", OP_GETTABLE, 'X'}, {"SETGLOBAL", OP_SETGLOBAL, 'G'}, {"SETUPVAL", OP_SETUPVAL, 'U'},
    {"SETTABLE", OP_SETTABLE, 'S'}, {"NEWTABLE", OP_NEWTABLE, 'B'}, {"ADD", OP_ADD, 'S'},
    {"SUB", OP_SUB, 'S'},           {"MUL", OP_MUL, 'S'},           {"DIV", OP_DIV, 'S'},
    {"IDIV", OP_IDIV, 'S'},         {"MOD", OP_MOD, 'S'},           {"SHL", OP_SHL, 'S'},
    {"SHR", OP_SHR, 'S'},           {"BOR", OP_BOR, 'S'},           {"BAND", OP_BAND, 'S'},
    {"BXOR", OP_BXOR, 'S'},         {"POW", OP_POW, 'S'},           {"UNM", OP_UNM, 'R'},
    {"NOT", OP_NOT, 'R'},           {"BNOT", OP_BNOT, 'R'},         {"CONCAT", OP_CONCAT, 'B'},
    {"JMP", OP_JMP, 'J'},           {"GOSUB", OP_JMP, 'J'},         {"EQ", OP_EQ, 'E'},
    {"LT", OP_LT, 'E'},             {"LE", OP_LE, 'E'},             {"TEST", OP_TEST, 'B'},
    {"CALL", OP_CALL, 'C'},         {"TAILCALL", OP_TAILCALL, 'C'}, {"RETURN", OP_RETURN, 'C'},
    {"FORLOOP", OP_FORLOOP, 'Q'},   {"TFORLOOP", OP_TFORLOOP, 'Y'}, {"TFORPREP", OP_TFORPREP, 'Q'},
    {"SETLIST", OP_SETLIST, 'L'},   {"SETLISTO", OP_SETLISTO, 'L'}, {"CLOSE", OP_CLOSE, 'O'},
    {"CLOSURE", OP_CLOSURE, 'F'},   {"SELF", OP_SELF, 'T'},         {"CALLC", OP_CALLC, 'C'},
    {"TAILCALLC", OP_TAILCALLC, 'C'},
};

// Word is bare text, Number starts with a digit or sign, String is quoted with escapes decoded,
// and Hash starts with '#'. num is set only for Number and Hash.
struct Tok {
    enum Kind { Word, Number, String, Hash } kind;
    std::string text;
    double num = 0;
};

// Parsing state for one function: its labels by name, its children's indices by name, and CLOSURE
// instructions whose function names are resolved when the function ends, so a function may be
// defined after its use.
struct FuncCtx {
    FunctionBuilder *fb;
    std::map<std::string, Label> labels;
    std::map<std::string, int> children;
    struct Pending {
        int pc;
        std::string name;
        int line;
    };
    std::vector<Pending> closures;
};

class Parser {
public:
    explicit Parser(const std::string &text) : text_(text) {}

    // The main function sits at the bottom of stack_. .function pushes a context and .end finishes
    // and pops it, so after the last line only main may remain.
    std::unique_ptr<FunctionBuilder> run() {
        auto main = std::make_unique<FunctionBuilder>();
        stack_.push_back(FuncCtx{main.get(), {}, {}, {}});
        std::istringstream in(text_);
        std::string raw;
        while (std::getline(in, raw)) {
            // Counted before tokenising, so every error carries the 1-based line it arose on.
            line_++;
            std::vector<Tok> toks = tokenize(raw);
            if (toks.empty()) continue;
            try {
                statement(toks);
            } catch (const AsmError &) {
                throw;
            } catch (const std::runtime_error &e) {
                fail(e.what());  // the builder's, with the line
            }
        }
        if (stack_.size() != 1) fail("missing .end");
        // Main's CLOSURE names are resolved here; nested functions are resolved at their .end.
        finish(stack_.back());
        return main;
    }

    const std::vector<RequiredPlugin> &requiredPlugins() const { return required_; }

    // Only labels bound in the main function appear, with the instruction index they were bound
    // to. It reads through the main builder, which must still be alive.
    std::map<std::string, int> mainLabels() const {
        std::map<std::string, int> out;
        for (const auto &[name, l] : stack_.front().labels)
            if (int at = stack_.front().fb->position(l); at >= 0) out[name] = at;
        return out;
    }

private:
    [[noreturn]] void fail(const std::string &msg) const { throw AsmError(line_, msg); }

    // Spaces and commas separate tokens, and ';' ends the line: "MOVE r1, r2 ; copy" gives MOVE,
    // r1 and r2.
    std::vector<Tok> tokenize(const std::string &s) {
        std::vector<Tok> out;
        size_t i = 0;
        while (i < s.size()) {
            char c = s[i];
            if (isspace(static_cast<unsigned char>(c)) || c == ',') {
                i++;
            } else if (c == ';') {
                break;
            } else if (c == '"') {
                std::string v;
                i++;
                for (;;) {
                    if (i >= s.size()) fail("unterminated string");
                    char d = s[i++];
                    if (d == '"') break;
                    if (d == '\\') {
                        if (i >= s.size()) fail("bad escape");
                        char e = s[i++];
                        switch (e) {
                        case 'n': v += '\n'; break;
                        case 't': v += '\t'; break;
                        case 'r': v += '\r'; break;
                        case '0': v += '\0'; break;
                        case 'x': {
                            if (i + 2 > s.size()) fail("bad escape");
                            v += static_cast<char>(strtol(s.substr(i, 2).c_str(), nullptr, 16));
                            i += 2;
                            break;
                        }
                        default: v += e;
                        }
                    } else {
                        v += d;
                    }
                }
                out.push_back({Tok::String, v});
            } else {
                size_t j = i;
                while (j < s.size() && !isspace(static_cast<unsigned char>(s[j])) && s[j] != ',' && s[j] != ';')
                    j++;
                std::string w = s.substr(i, j - i);
                i = j;
                // "#3" is a Hash token with num 3.
                if (w[0] == '#') {
                    Tok t{Tok::Hash, w};
                    t.num = number(w.substr(1));
                    out.push_back(t);
                } else if (isdigit(static_cast<unsigned char>(w[0])) || w[0] == '-' || w[0] == '+') {
                    Tok t{Tok::Number, w};
                    t.num = number(w);
                    out.push_back(t);
                } else {
                    out.push_back({Tok::Word, w});
                }
            }
        }
        return out;
    }

    // The width of unsigned long differs between hosts: read hexadecimal
    // numbers as 64 bits everywhere, so that one source gives one chunk.
    double number(const std::string &w) {
        char *end = nullptr;
        // "0x10" is read by strtoull as 16; everything else goes to strtod. Trailing text such as
        // "12a" is refused.
        double v = (w.size() > 2 && (w[1] == 'x' || w[1] == 'X'))
                       ? static_cast<double>(strtoull(w.c_str(), &end, 16))
                       : strtod(w.c_str(), &end);
        if (!end || *end) fail("bad number '" + w + "'");
        return v;
    }

    // A double beyond int converts differently on each host (undefined):
    // refused instead.
    int whole(double v, const std::string &text) {
        // NaN fails both comparisons and is refused too. In-range values are truncated: 3.7
        // becomes 3.
        if (!(v >= -2147483648.0 && v <= 2147483647.0)) fail("number '" + text + "' out of range");
        return static_cast<int>(v);
    }

    FuncCtx &cur() { return stack_.back(); }

    // Accepts a bare number or r/R followed by a number: 5, r5 and R5 all give 5. "r" alone is
    // refused.
    int reg(const Tok &t) {
        if (t.kind == Tok::Number) return whole(t.num, t.text);
        if (t.kind == Tok::Word && (t.text[0] == 'r' || t.text[0] == 'R') && t.text.size() > 1)
            return whole(number(t.text.substr(1)), t.text);
        fail("register expected, got '" + t.text + "'");
    }

    int num(const Tok &t) {
        if (t.kind == Tok::Number || t.kind == Tok::Hash) return whole(t.num, t.text);
        fail("number expected, got '" + t.text + "'");
    }

    // Hash, string and nil operands become constants encoded as MAXSTACK+k; any other token is
    // read as a register, so a bare 5 means register 5 here.
    int rk(const Tok &t) {
        FunctionBuilder &f = *cur().fb;
        int k = -1;
        if (t.kind == Tok::Hash) k = f.k(t.num);
        else if (t.kind == Tok::String) k = f.k(t.text);
        else if (t.kind == Tok::Word && t.text == "nil") k = f.knil();
        else return reg(t);
        // The operand field holds register numbers below MAXSTACK and
        // constants above: a later constant would read a register.
        if (MAXSTACK + k > MAXARG_B)
            fail("constant " + (t.kind == Tok::String ? '"' + t.text + '"' : t.text) + " is constant " +
                 std::to_string(k) + " of the function, but an operand names only constants 0.." +
                 std::to_string(MAXARG_B - MAXSTACK) + ": load it into a register with LOADK first");
        return MAXSTACK + k;
    }

    // Returns the raw constant index for Bx fields. Unlike rk, a bare number is a constant here.
    int constant(const Tok &t) {
        FunctionBuilder &f = *cur().fb;
        if (t.kind == Tok::Hash || t.kind == Tok::Number) return f.k(t.num);
        if (t.kind == Tok::String) return f.k(t.text);
        if (t.kind == Tok::Word && t.text == "nil") return f.knil();
        fail("constant expected, got '" + t.text + "'");
    }

    // The first mention creates an unbound label, so a jump may come before the "name:" line that
    // binds it.
    Label label(const std::string &name) {
        auto it = cur().labels.find(name);
        if (it != cur().labels.end()) return it->second;
        Label l = cur().fb->label();
        cur().labels[name] = l;
        return l;
    }

    // Rewrites each pending CLOSURE's Bx with the child's index, keeping A. An unknown name
    // reports the line of the CLOSURE statement.
    void finish(FuncCtx &ctx) {
        for (const auto &p : ctx.closures) {
            auto it = ctx.children.find(p.name);
            if (it == ctx.children.end()) throw AsmError(p.line, "unknown function '" + p.name + "'");
            uint32_t w = ctx.fb->wordAt(p.pc);
            ctx.fb->setWord(p.pc, CREATE_ABx(OP_CLOSURE, GETARG_A(w), it->second));
        }
    }

    // n counts operands only; the mnemonic is t[0].
    void need(const std::vector<Tok> &t, size_t n) {
        if (t.size() != n + 1) fail(t[0].text + " takes " + std::to_string(n) + " operands");
    }

    // Labels and directives match exactly as written, while mnemonics are matched
    // case-insensitively.
    void statement(std::vector<Tok> &t) {
        std::string w = t[0].text;
        FunctionBuilder &f = *cur().fb;
        if (t[0].kind == Tok::Word && w.size() > 1 && w.back() == ':') {
            // "loop: ADD r0 r0 #1" binds loop to the ADD, then parses the rest of the line as a
            // statement.
            f.bind(label(w.substr(0, w.size() - 1)));
            t.erase(t.begin());
            if (!t.empty()) statement(t);
            return;
        }
        if (t[0].kind == Tok::Word && w[0] == '.') {
            directive(t);
            return;
        }
        std::string up;
        for (char c : w) up += static_cast<char>(toupper(static_cast<unsigned char>(c)));
        if (up == "WORD") {
            need(t, 1);
            // Negative words wrap to their two's complement on every host.
            const double v = t[1].num;
            if (t[1].kind != Tok::Number && t[1].kind != Tok::Hash) fail("number expected, got '" + t[1].text + "'");
            if (!(v >= -2147483648.0 && v <= 4294967295.0)) fail("word '" + t[1].text + "' out of range");
            // The value goes through int64 so negative words wrap: -1 becomes 0xFFFFFFFF.
            f.word(static_cast<uint32_t>(static_cast<int64_t>(v)));
            return;
        }
        if (up == "RETSUB") {
            // Expands to RETURN 0 0 1.
            f.abc(OP_RETURN, 0, 0, 1);
            return;
        }
        const OpInfo *info = nullptr;
        // JMP and GOSUB share OP_JMP; they differ only in the mode set under form 'J'.
        for (const OpInfo &o : kOps)
            if (up == o.name) info = &o;
        if (!info) fail("unknown instruction '" + w + "'");
        // Operands are read one statement at a time, left to right: reading
        // one may add a constant, and the order of a call's arguments is
        // the compiler's (it differs between hosts), which would number
        // the constants differently.
        const int op = info->op;
        int a = 0, b = 0, c = 0;
        switch (info->form) {
        case 'R':
            need(t, 2);
            a = reg(t[1]);
            b = reg(t[2]);
            f.abc(op, a, b);
            break;
        case 'U':
            need(t, 2);
            a = reg(t[1]);
            b = num(t[2]);
            f.abc(op, a, b);
            break;
        case 'K':
            need(t, 2);
            a = reg(t[1]);
            b = constant(t[2]);
            f.abx(op, a, b);
            break;
        case 'G':
            need(t, 2);
            // A bare name becomes a string constant: "GETGLOBAL r0 print" loads the constant
            // "print", while nil stays the nil constant.
            if (t[2].kind == Tok::Word && t[2].text != "nil") t[2].kind = Tok::String;
            a = reg(t[1]);
            b = constant(t[2]);
            f.abx(op, a, b);
            break;
        case 'B':
        case 'C':
            // C is optional and stays 0 when omitted.
            if (t.size() < 3 || t.size() > 4) fail(w + " takes 2 or 3 operands");
            a = reg(t[1]);
            b = num(t[2]);
            if (t.size() > 3) c = num(t[3]);
            f.abc(op, a, b, c);
            break;
        case 'X':
        case 'T':
            need(t, 3);
            a = reg(t[1]);
            b = reg(t[2]);
            c = rk(t[3]);
            f.abc(op, a, b, c);
            break;
        case 'S':
            need(t, 3);
            a = reg(t[1]);
            b = rk(t[2]);
            c = rk(t[3]);
            f.abc(op, a, b, c);
            break;
        case 'E':
            need(t, 3);
            a = num(t[1]);
            b = rk(t[2]);
            c = rk(t[3]);
            f.abc(op, a, b, c);
            break;
        case 'J':
            need(t, 1);
            // A numeric operand is a raw offset; a word names a label.
            if (t[1].kind == Tok::Hash || t[1].kind == Tok::Number)
                f.jmpRaw(num(t[1]), up == "GOSUB" ? JMP_GOSUB : 0);
            else
                f.jmp(label(t[1].text), up == "GOSUB");
            break;
        case 'Q':
            need(t, 2);
            a = reg(t[1]);
            if (t[2].kind == Tok::Hash || t[2].kind == Tok::Number) {
                b = num(t[2]);
                f.asbxRaw(op, a, b);
            } else {
                const Label target = label(t[2].text);
                f.asbx(op, a, target);
            }
            break;
        case 'L':
            need(t, 2);
            a = reg(t[1]);
            b = num(t[2]);
            f.abx(op, a, b);
            break;
        case 'Y':
            need(t, 2);
            a = reg(t[1]);
            c = num(t[2]);
            f.abc(op, a, 0, c);
            break;
        case 'O': need(t, 1); f.abc(op, reg(t[1])); break;
        case 'F': {
            need(t, 2);
            // Emitted with Bx 0; finish fills in the child's index once every sibling is known.
            int at = f.abx(op, reg(t[1]), 0);
            cur().closures.push_back({at, t[2].text, line_});
            break;
        }
        default: fail("internal: bad form");
        }
    }

    void directive(const std::vector<Tok> &t) {
        const std::string &d = t[0].text;
        FunctionBuilder &f = *cur().fb;
        auto arg = [&](size_t n) -> const Tok & {
            if (t.size() <= n) fail(d + ": operand missing");
            return t[n];
        };
        if (d == ".function") {
            std::string name = arg(1).text;
            if (cur().children.count(name)) fail("function '" + name + "' defined twice");
            // The index is taken before the child is created, so it matches the child's position
            // in children_. The pushed context receives the following lines up to .end.
            cur().children[name] = f.childCount();
            FunctionBuilder &c = f.child();
            stack_.push_back(FuncCtx{&c, {}, {}, {}});
        } else if (d == ".end") {
            if (stack_.size() < 2) fail(".end without .function");
            finish(cur());
            stack_.pop_back();
        } else if (d == ".source") {
            if (arg(1).kind != Tok::String) fail(".source takes a string");
            f.source(arg(1).text);
        } else if (d == ".params") {
            f.params(num(arg(1)));
        } else if (d == ".vararg") {
            f.vararg(true);
        } else if (d == ".maxstack") {
            f.maxstack(num(arg(1)));
        } else if (d == ".line") {
            f.line(num(arg(1)));
        } else if (d == ".linedefined") {
            f.lineDefined(num(arg(1)));
        } else if (d == ".nolines") {
            f.noLineInfo(true);
        } else if (d == ".nups") {
            f.nups(num(arg(1)));
        } else if (d == ".upvalues") {
            std::vector<std::string> names;
            for (size_t i = 1; i < t.size(); i++) names.push_back(t[i].text);
            f.upvalues(names);
        } else if (d == ".local") {
            const int from = num(arg(2));
            const int to = num(arg(3));
            f.local(arg(1).text, from, to);
        } else if (d == ".const") {
            // Adds a constant without an instruction, fixing its index ahead of later operands.
            constant(arg(1));
        } else if (d == ".require") {
            // The applet's, not a function's: the chunk does not change.
            if (stack_.size() != 1) fail(".require belongs to the top level");
            if (arg(1).kind != Tok::String || arg(1).text.empty()) fail(".require takes a plug-in name in quotes");
            if (t.size() > 4) fail(".require takes a name, a version and a revision");
            RequiredPlugin r{arg(1).text, 0, 0};
            auto whole = [&](size_t n) {
                const Tok &v = t[n];
                // Versions must be whole numbers within 0..2147483647, so "1.5" and "-1" are
                // refused.
                if (v.kind != Tok::Number || v.num < 0 || v.num > 2147483647.0 || v.num != static_cast<uint32_t>(v.num))
                    fail(".require: \"" + v.text + "\" is not a version number");
                return static_cast<uint32_t>(v.num);
            };
            if (t.size() > 2) r.version = whole(2);
            if (t.size() > 3) r.revision = whole(3);
            required_.push_back(r);
        } else {
            fail("unknown directive '" + d + "'");
        }
    }

    // A reference: the text must outlive the Parser.
    const std::string &text_;
    int line_ = 0;
    std::vector<FuncCtx> stack_;
    std::vector<RequiredPlugin> required_;
};

} // namespace

std::unique_ptr<FunctionBuilder> parseAssembly(const std::string &text) { return Parser(text).run(); }

std::map<std::string, int> mainLabels(const std::string &text) {
    Parser p(text);
    // main is held until mainLabels has read the label positions through the builder it owns.
    std::unique_ptr<FunctionBuilder> main = p.run();
    return p.mainLabels();
}

std::vector<RequiredPlugin> requiredPlugins(const std::string &text) {
    Parser p(text);
    // Parses the whole text again, so any source error is thrown here as well.
    p.run();
    return p.requiredPlugins();
}

std::vector<uint8_t> assembleText(const std::string &text, const ChunkOptions &opt) {
    std::unique_ptr<FunctionBuilder> f = parseAssembly(text);
    return assemble(*f, opt);
}

} // namespace cxasm
