// The interpreter through assembled chunks: build -> dump -> load -> run.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "errors/errors.h"
#include "tests/engine/vm/vm_test_util.h"

using namespace vmtest;
using cxasm::FunctionBuilder;

namespace {

// Fixture for the tests below; binary wraps one binary operator in a tiny function and runs it,
// giving back either the number it produced or NaN with the status in code.
struct Interp : VMTest {
    // Runs "R0 = RK(b) op RK(c); return R0"; the number, or NaN with code.
    double binary(int op, double b, double c, int *code = nullptr) {
        // The function is op R0 RK(b) RK(c), then RETURN 0 2 returning R0 alone, then a closing
        // RETURN 0 1 that is not reached. K adds the number as a constant and yields its RK
        // operand form (the MAXSTACK + k form used elsewhere), so no register needs loading first.
        FunctionBuilder f;
        f.abc(op, 0, f.K(b), f.K(c));
        f.abc(OP_RETURN, 0, 2);
        f.abc(OP_RETURN, 0, 1);
        // run asks for one result and returns the status. On success the value is read and the
        // stack is cut back to empty so the next call starts clean; on failure the NaN tells the
        // caller to look at code instead.
        int r = run(L, f, 1);
        if (code) *code = r;
        if (r) return std::nan("");
        double v = lua_tonumber(L, -1);
        lua_settop(L, 0);
        return v;
    }
};

// Each want pins one rule. IDIV -7 by 2 gives -3 and MOD gives -1, so division truncates toward
// zero and the remainder takes the dividend's sign (7 by -2 gives -3 and 1). -2147483648 IDIV -1
// reaches 2147483648 without wrapping.
TEST_F(Interp, IntegerAndBitwiseArithmetic) {
    struct Case {
        int op;
        double b, c, want;
    } cases[] = {
        {OP_IDIV, -7, 2, -3},         {OP_MOD, -7, 2, -1},          {OP_IDIV, 7, -2, -3},
        {OP_MOD, 7, -2, 1},           {OP_IDIV, -2147483648.0, -1, 2147483648.0},
        {OP_BOR, -1, 0, 4294967295.0}, {OP_BAND, -1, 255, 255},     {OP_BXOR, 5, 3, 6},
        {OP_SHL, 1, 32, 0},           {OP_SHL, 1, 31, 2147483648.0}, {OP_SHR, -1, 28, 15},
        {OP_SHR, 1, 255, 0},          {OP_SHL, 1, 256, 1},          {OP_SHL, 3, -1, 0},
        {OP_ADD, 1.5, 2, 3.5},        {OP_SUB, 1, 3, -2},           {OP_MUL, 4, 2.5, 10},
        {OP_DIV, 7, 2, 3.5},          {OP_POW, 2, 10, 1024},        {OP_BOR, 1e12, 0, 4294967295.0},
        {OP_BOR, std::nan(""), 0, 0},
    };
    // The bitwise cases read as unsigned 32-bit: BOR -1 with 0 gives 4294967295, 1e12 saturates to
    // that same value, and NaN becomes 0. Shift counts act as if only their low eight bits count:
    // 32 and 255 give 0, 256 gives back 1, and -1 gives 0.
    for (const Case &c : cases) {
        int code = 0;
        double v = binary(c.op, c.b, c.c, &code);
        EXPECT_EQ(code, 0) << "op " << c.op;
        EXPECT_EQ(v, c.want) << "op " << c.op << " " << c.b << " " << c.c;
    }
    // Every dividing operator raises ERR_ZERODIVISION on a zero divisor, DIV included, instead of
    // producing an infinity.
    for (int op : {OP_DIV, OP_IDIV, OP_MOD}) {
        int code = 0;
        binary(op, 1, 0, &code);
        EXPECT_EQ(code, ERR_ZERODIVISION) << op;
    }
    int code = 0;
    binary(OP_IDIV, 5, 0.5, &code); // truncated to 0
    EXPECT_EQ(code, ERR_ZERODIVISION);
}

// BNOT works on the unsigned 32-bit value: 0 gives 4294967295, and the string "5" is converted
// first, giving 4294967290. NOT follows the truth rule: 0, the empty string and nil are false,
// while -1 and the string "0" are true. Its results are the numbers 1 and 0.
TEST_F(Interp, UnaryOperatorsAndTheTruthRule) {
    struct Case {
        int op;
        int kind; // 0 number, 1 string, 2 nil
        double n;
        const char *s;
        double want;
    } cases[] = {
        {OP_BNOT, 0, 0, "", 4294967295.0}, {OP_BNOT, 0, 4294967295.0, "", 0}, {OP_BNOT, 1, 0, "5", 4294967290.0},
        {OP_NOT, 0, 0, "", 1},             {OP_NOT, 1, 0, "", 1},             {OP_NOT, 1, 0, "0", 0},
        {OP_NOT, 2, 0, "", 1},             {OP_NOT, 0, -1, "", 0},            {OP_UNM, 1, 0, "2.5", -2.5},
        {OP_UNM, 0, 3, "", -3},
    };
    for (const Case &c : cases) {
        FunctionBuilder f;
        // Numbers and strings use k, the raw constant index that LOADK takes in Bx; nil has its
        // own knil. The operand goes into R1 so the unary operator always reads a register.
        int kidx = c.kind == 0 ? f.k(c.n) : c.kind == 1 ? f.k(c.s) : f.knil();
        f.abx(OP_LOADK, 1, kidx);
        f.abc(c.op, 0, 1);
        f.abc(OP_RETURN, 0, 2);
        f.abc(OP_RETURN, 0, 1);
        // ASSERT ends the loop at the first failed run, since later cases would then read a stack
        // left over from it.
        ASSERT_EQ(run(L, f, 1), 0);
        EXPECT_EQ(lua_tonumber(L, -1), c.want) << c.op << " " << c.s;
        lua_settop(L, 0);
    }
    // LOADBOOL gives numbers
    FunctionBuilder f;
    f.abc(OP_LOADBOOL, 0, 1, 0);
    f.abc(OP_RETURN, 0, 2);
    ASSERT_EQ(run(L, f, 1), 0);
    EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER);
    EXPECT_EQ(lua_tonumber(L, -1), 1);
}

// GETTABLE on a table without the key raises ERR_FIELDINIT. GetErrorDetail names the key: a string
// appears quoted, a number bare as 2.5. GETGLOBAL of an unset name instead yields nil with no
// error.
TEST_F(Interp, MissingFieldRaisesButMissingGlobalIsNil) {
    FunctionBuilder f;
    f.abc(OP_NEWTABLE, 0, 0, 0);
    f.abc(OP_GETTABLE, 1, 0, f.K("missing"));
    f.abc(OP_RETURN, 0, 1);
    EXPECT_EQ(run(L, f), ERR_FIELDINIT);
    EXPECT_STREQ(GetErrorDetail(), "\"missing\"");

    FunctionBuilder g;
    g.abc(OP_NEWTABLE, 0, 0, 0);
    g.abc(OP_GETTABLE, 1, 0, g.K(2.5));
    g.abc(OP_RETURN, 0, 1);
    EXPECT_EQ(run(L, g), ERR_FIELDINIT);
    EXPECT_STREQ(GetErrorDetail(), "2.5");

    FunctionBuilder h;
    h.abx(OP_GETGLOBAL, 0, h.k("nosuchglobal"));
    h.abc(OP_RETURN, 0, 2);
    ASSERT_EQ(run(L, h, 1), 0);
    EXPECT_TRUE(lua_isnil(L, -1));
}

// The cases show these rules. nil orders below every number, even -1, and LE holds for nil against
// nil. nil and a string never order in either direction. A number against a string raises
// ERR_NUMSTRCMP rather than converting. Strings compare by bytes, so "B" sorts before "a".
TEST_F(Interp, ComparisonRules) {
    enum { N, S, Z }; // number, string, nil
    struct Operand {
        int kind;
        double n = 0;
        const char *s = "";
    };
    struct Case {
        int op;
        Operand b, c;
        int want; // 1 true, 0 false, else the error code
    } cases[] = {
        {OP_LE, {Z}, {Z}, 1},
        {OP_LT, {Z}, {N, 1}, 1},
        {OP_LE, {N, 1}, {Z}, 0},
        {OP_LE, {Z}, {S, 0, "a"}, 0},
        {OP_LT, {S, 0, "a"}, {Z}, 0},
        {OP_LT, {N, 1}, {S, 0, "2"}, ERR_NUMSTRCMP},
        {OP_LE, {S, 0, "2"}, {N, 1}, ERR_NUMSTRCMP},
        {OP_LT, {N, -1}, {Z}, 1},
        {OP_LT, {S, 0, "a"}, {S, 0, "b"}, 1},
        {OP_LE, {S, 0, "b"}, {S, 0, "b"}, 1},
        {OP_LE, {S, 0, "B"}, {S, 0, "a"}, 1}, // byte order
        {OP_EQ, {N, 1}, {S, 0, "1"}, 0},
        {OP_EQ, {S, 0, "x"}, {S, 0, "x"}, 1},
        {OP_EQ, {Z}, {Z}, 1},
    };
    // Each case builds a fresh function: the comparison, its jump, and two short return paths
    // loading 0 or 1.
    for (const Case &c : cases) {
        FunctionBuilder f;
        auto rk = [&](const Operand &o) {
            // knil has no RK helper, so its raw index is offset by MAXSTACK by hand, the same
            // encoding K produces.
            return o.kind == N ? f.K(o.n) : o.kind == S ? f.K(o.s) : MAXSTACK + f.knil();
        };
        cxasm::Label yes = f.label();
        // With A of 1, a true comparison falls through to the JMP to yes, and a false one skips
        // it. So the returned number equals the comparison's truth: 1 from the yes branch, 0
        // otherwise.
        f.abc(c.op, 1, rk(c.b), rk(c.c));
        f.jmp(yes);
        f.abc(OP_LOADBOOL, 0, 0, 0);
        f.abc(OP_RETURN, 0, 2);
        f.bind(yes);
        f.abc(OP_LOADBOOL, 0, 1, 0);
        f.abc(OP_RETURN, 0, 2);
        int code = run(L, f, 1);
        // Any want above 1 is the expected error code; such a run never reaches a return, so only
        // the status is checked.
        if (c.want > 1) {
            EXPECT_EQ(code, c.want);
        } else {
            ASSERT_EQ(code, 0);
            EXPECT_EQ(lua_tonumber(L, -1), c.want) << "case " << (&c - cases);
        }
        lua_settop(L, 0);
    }
    // tables without metamethods cannot be ordered
    FunctionBuilder t;
    t.abc(OP_NEWTABLE, 1, 0, 0);
    t.abc(OP_NEWTABLE, 2, 0, 0);
    // R1 and R2 hold two empty tables without metatables. jmpRaw(0) gives the comparison its
    // following jump, aimed at the next instruction, so only the comparison itself can fail, with
    // ERR_WRONGOP.
    t.abc(OP_LT, 1, 1, 2);
    t.jmpRaw(0);
    t.abc(OP_RETURN, 0, 1);
    EXPECT_EQ(run(L, t), ERR_WRONGOP);
}

// The loader gives comparisons with B in a register forms of their own:
// every placement of the operands must answer as the constants do.
TEST_F(Interp, ComparisonsAnswerAlikeWhereverTheOperandsLie) {
    enum { N, S, Z }; // number, string, nil
    struct Operand {
        int kind;
        double n = 0;
        const char *s = "";
    };
    // Besides the earlier rules, these cases add numeric edges: 0 equals -0.0, and any comparison
    // involving NaN is false, even NaN against itself under LE and EQ.
    struct Case {
        int op;
        Operand b, c;
        int want; // 1 true, 0 false, else the error code
    } cases[] = {
        {OP_LT, {N, 1}, {N, 2}, 1},          {OP_LT, {N, 2}, {N, 2}, 0},          {OP_LE, {N, 2}, {N, 2}, 1},
        {OP_LE, {N, 3}, {N, 2}, 0},          {OP_EQ, {N, 0}, {N, -0.0}, 1},       {OP_EQ, {N, 1}, {N, 2}, 0},
        {OP_LT, {N, 1}, {N, NAN}, 0},        {OP_LE, {N, NAN}, {N, NAN}, 0},      {OP_EQ, {N, NAN}, {N, NAN}, 0},
        {OP_LT, {Z}, {N, 1}, 1},             {OP_LE, {N, 1}, {Z}, 0},             {OP_LT, {S, 0, "a"}, {S, 0, "b"}, 1},
        {OP_LE, {S, 0, "B"}, {S, 0, "a"}, 1}, {OP_LT, {N, 1}, {S, 0, "2"}, ERR_NUMSTRCMP},
        {OP_LE, {S, 0, "2"}, {N, 1}, ERR_NUMSTRCMP}, {OP_EQ, {N, 1}, {S, 0, "1"}, 0},
        {OP_EQ, {S, 0, "x"}, {S, 0, "x"}, 1}, {OP_EQ, {Z}, {Z}, 1},
    };
    // where B and C come from: constants, or registers 2 and 3
    const bool inRegister[][2] = {{false, false}, {true, false}, {true, true}, {false, true}};
    // Every case runs under all four placements, so the 18 cases make 72 runs. A form that answers
    // differently shows up as a failure naming both the case and the placement.
    for (const Case &c : cases) {
        for (const auto &place : inRegister) {
            FunctionBuilder f;
            auto kidx = [&](const Operand &o) { return o.kind == N ? f.k(o.n) : o.kind == S ? f.k(o.s) : f.knil(); };
            // For a constant placement this returns the RK operand. Otherwise it emits LOADK into
            // R2 for B or R3 for C and returns that register, clear of R0 where the answer is
            // loaded.
            auto operand = [&](const Operand &o, bool reg, int r) {
                if (!reg) return MAXSTACK + kidx(o);
                f.abx(OP_LOADK, r, kidx(o));
                return r;
            };
            const int b = operand(c.b, place[0], 2), rc = operand(c.c, place[1], 3);
            cxasm::Label yes = f.label();
            f.abc(c.op, 1, b, rc);
            f.jmp(yes);
            f.abc(OP_LOADBOOL, 0, 0, 0);
            f.abc(OP_RETURN, 0, 2);
            f.bind(yes);
            f.abc(OP_LOADBOOL, 0, 1, 0);
            f.abc(OP_RETURN, 0, 2);
            int code = run(L, f, 1);
            // at and the placement index are recovered from element addresses, only to label
            // failure messages.
            const int at = static_cast<int>(&c - cases);
            if (c.want > 1) {
                EXPECT_EQ(code, c.want) << "case " << at << " placement " << (&place - inRegister);
            } else {
                ASSERT_EQ(code, 0) << "case " << at << " placement " << (&place - inRegister);
                EXPECT_EQ(lua_tonumber(L, -1), c.want) << "case " << at << " placement " << (&place - inRegister);
            }
            lua_settop(L, 0);
        }
    }
}

// Returns of a fixed count take a short way back into a script caller that
// wants a fixed count; every other caller gets what the general return gives.
std::vector<int> g_events;
TEST_F(Interp, OneReturnedValueReachesEveryKindOfCaller) {
    // Traced: R1 ends with 7 from the one-value call, after the first call's results were dropped.
    // R2..R4 get 7, nil, nil, the missing two padded. R5 first holds mk's closure, then 5 from
    // calling it. R6 takes all of seven's values. RETURN 1 0 hands back R1 up to the top: six
    // values.
    const char *src = R"(
        CLOSURE 0 seven
        MOVE 1 0
        CALL 1 1 1          ; for its effect
        MOVE 1 0
        CALL 1 1 2          ; one value: 7
        MOVE 2 0
        CALL 2 1 4          ; three: 7, nil, nil
        CLOSURE 5 mk
        CALL 5 1 2          ; a closure over mk's local, closed on return
        CALL 5 1 2          ; 5
        MOVE 6 0
        CALL 6 1 0          ; all it gives: 7
        RETURN 1 0
.function seven
        LOADK 0 #7
        RETURN 0 2
        RETURN 0 1
.end
.function mk
        LOADK 0 #4
        CLOSURE 1 get
        MOVE 0 0
        ADD 0 0 #1          ; seen by the closure
        RETURN 1 2
        RETURN 0 1
.function get
.upvalues x
        GETUPVAL 0 0
        RETURN 0 2
        RETURN 0 1
.end
.end
)";
    // The first pass runs unhooked and the second with call and return hooks. Both must produce
    // the same six values, so the return path taken while a hook is installed is checked as well.
    for (bool hooked : {false, true}) {
        g_events.clear();
        if (hooked)
            lua_sethook(L, [](lua_State *, lua_Debug *ar, int *) -> int {
                g_events.push_back(ar->event);
                return 0;
            }, LUA_MASKCALL | LUA_MASKRET, 0);
        ASSERT_EQ(runText(L, src), 0);
        ASSERT_EQ(lua_gettop(L), 6);
        // The 5 at the fifth place comes from mk. MOVE 0 0 after CLOSURE binds get's upvalue x to
        // mk's R0. The following ADD raises R0 from 4 to 5 while the upvalue is still open, so get
        // reads 5 even after mk's return has closed it.
        const double want[] = {7, 7, 0, 0, 5, 7};
        for (int j = 0; j < 6; j++) {
            if (j == 2 || j == 3)
                EXPECT_TRUE(lua_isnil(L, j + 1)) << j;
            else
                EXPECT_EQ(lua_tonumber(L, j + 1), want[j]) << j;
        }
        lua_settop(L, 0);
        if (hooked) {
            // main, 4 x seven, mk, get: a call and a return event each
            EXPECT_EQ(std::count(g_events.begin(), g_events.end(), LUA_HOOKCALL), 7);
            EXPECT_EQ(std::count(g_events.begin(), g_events.end(), LUA_HOOKRET), 7);
        }
        // Clearing the hook with a null function and zero mask keeps the next pass and the rest of
        // the test unhooked.
        lua_sethook(L, nullptr, 0, 0);
    }
    // fixed counts of values (none, two) to callers wanting fewer or more
    const char *counts = R"(
        CLOSURE 0 none
        CLOSURE 1 pair
        MOVE 2 1
        CALL 2 1 2          ; 5
        MOVE 3 1
        CALL 3 1 4          ; 5, 6, nil
        MOVE 6 0
        CALL 6 1 3          ; nil, nil
        LOADK 8 #9
        RETURN 2 8
.function none
        RETURN 0 1
.end
.function pair
        LOADK 0 #5
        LOADK 1 #6
        RETURN 0 3
.end
)";
    // Traced: R2 gets pair's first value, 5. R3..R5 get 5, 6 and a padded nil. R6..R7 get nil, nil
    // from none, which returns nothing. R8 holds 9. RETURN 2 8 returns R2..R8: seven values.
    ASSERT_EQ(runText(L, counts), 0);
    ASSERT_EQ(lua_gettop(L), 7);
    // -1 marks an expected nil; it is never one of the wanted numbers.
    const int nil = -1;
    const double wantCounts[] = {5, 5, 6, nil, nil, nil, 9};
    for (int j = 0; j < 7; j++) {
        if (wantCounts[j] == nil)
            EXPECT_TRUE(lua_isnil(L, j + 1)) << j;
        else
            EXPECT_EQ(lua_tonumber(L, j + 1), wantCounts[j]) << j;
    }
    lua_settop(L, 0);
    // the value straight to the host: one wanted, and all
    FunctionBuilder f;
    f.abx(OP_LOADK, 0, f.k(3.0));
    f.abc(OP_RETURN, 0, 2);
    f.abc(OP_RETURN, 0, 1);
    // The same one-value function is run twice from the host: once asking for one result, once
    // without a count. In the second run exactly that one value arrives.
    ASSERT_EQ(run(L, f, 1), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 3);
    lua_settop(L, 0);
    ASSERT_EQ(run(L, f), 0);
    ASSERT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tonumber(L, -1), 3);
}

TEST_F(Interp, GosubStackLimitsAndOwnership) {
    // 4097 nested pushes: the last one fails
    FunctionBuilder deep;
    // here() marks the current position, so the gosub emitted next targets itself. Every execution
    // pushes a return position and runs the same gosub again, until the push limit raises
    // ERR_INTERNAL.
    cxasm::Label self = deep.here();
    deep.jmp(self, true);
    deep.abc(OP_RETURN, 0, 1);
    EXPECT_EQ(run(L, deep), ERR_INTERNAL);
    EXPECT_EQ(lua_getgosubdepth(L), 0); // cut back by the protected call

    // RETURN with C of 1 acts as the return from a subroutine. With no entry pushed, it raises
    // ERR_RETWOGOSUB.
    FunctionBuilder none;
    none.abc(OP_RETURN, 0, 0, 1);
    none.abc(OP_RETURN, 0, 1);
    EXPECT_EQ(run(L, none), ERR_RETWOGOSUB);

    // a working subroutine
    FunctionBuilder sub;
    cxasm::Label s = sub.label();
    sub.abx(OP_LOADK, 0, sub.k(1.0));
    sub.jmp(s, true);
    sub.jmp(s, true);
    sub.abc(OP_RETURN, 0, 2);
    sub.bind(s);
    sub.abc(OP_ADD, 0, 0, sub.K(10.0));
    sub.abc(OP_RETURN, 0, 0, 1);
    sub.abc(OP_RETURN, 0, 1);
    ASSERT_EQ(run(L, sub, 1), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 21);
    EXPECT_EQ(lua_getgosubdepth(L), 0);
    lua_settop(L, 0);

    // a position pushed by one function cannot be popped by another
    FunctionBuilder main;
    cxasm::Label after = main.label();
    // child() adds a nested function; as the first child, it is the prototype that CLOSURE 0 0
    // refers to by index 0.
    FunctionBuilder &callee = main.child();
    callee.abc(OP_RETURN, 0, 0, 1);
    callee.abc(OP_RETURN, 0, 1);
    main.abx(OP_CLOSURE, 0, 0);
    main.jmp(after, true);
    main.bind(after);
    main.abc(OP_CALL, 0, 1, 1);
    main.abc(OP_RETURN, 0, 1);
    EXPECT_EQ(run(L, main), ERR_RETWOGOSUB);
    EXPECT_EQ(lua_getgosubdepth(L), 0);
}

// g_gosubStatus is what the jumper command returns. -1, together with the offset set through
// lua_setjumpoffset, asks the interpreter to run a subroutine at that offset from the instruction
// after the call.
int g_gosubStatus;
TEST_F(Interp, CommandGosubRequestsAreChecked) {
    // The lambda has no captures, so it converts to the plain function pointer lua_register takes.
    // That is why the status comes from a global.
    lua_register(L, "jumper", [](lua_State *S) -> int {
        lua_setjumpoffset(S, static_cast<int>(lua_tonumber(S, 1)));
        return g_gosubStatus;
    });
    // R0 counts how often the target ran; the target returns by RETSUB
    auto build = [](FunctionBuilder &f, double offset) {
        f.abx(OP_LOADK, 0, f.k(0.0));
        f.abx(OP_GETGLOBAL, 1, f.k("jumper"));
        f.abx(OP_LOADK, 2, f.k(offset));
        f.abc(OP_CALL, 1, 2, 1); // pc 3
        f.abc(OP_RETURN, 0, 2);  // pc 4
        f.abc(OP_ADD, 0, 0, f.K(1.0)); // pc 5: the target
        f.abc(OP_RETURN, 0, 0, 1);
        f.abc(OP_RETURN, 0, 1);
    };
    g_gosubStatus = -1;
    FunctionBuilder ok;
    build(ok, 1); // from pc 4 by 1: pc 5
    // The target ran once, adding 1 to R0. RETSUB came back to pc 4, which returned R0 = 1.
    ASSERT_EQ(run(L, ok, 1), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    lua_settop(L, 0);
    FunctionBuilder bad;
    // Offsets 100 and -10 land outside the function's code. Both are refused with ERR_FUNCJMP, and
    // afterward no gosub entry is left pushed.
    build(bad, 100);
    EXPECT_EQ(run(L, bad), ERR_FUNCJMP);
    FunctionBuilder neg;
    build(neg, -10);
    EXPECT_EQ(run(L, neg), ERR_FUNCJMP);
    EXPECT_EQ(lua_getgosubdepth(L), 0);

    // -2 returns to the instruction before the call, which runs the call again
    static int calls;
    calls = 0;
    lua_register(L, "jumper", [](lua_State *S) -> int {
        lua_setjumpoffset(S, static_cast<int>(lua_tonumber(S, 1)));
        return ++calls == 1 ? -2 : 0;
    });
    FunctionBuilder again;
    build(again, 1);
    // Traced: the first call returns -2, so the target adds 1 and the return position is the LOADK
    // before the call. That reloads the offset and calls again. The second call returns 0 and does
    // not jump, so pc 4 returns R0 = 1 after two calls.
    ASSERT_EQ(run(L, again, 1), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 1);
    EXPECT_EQ(calls, 2);
    lua_settop(L, 0);
}

TEST_F(Interp, CapturingCallOfAScriptFunctionIsAPlainCall) {
    FunctionBuilder f;
    FunctionBuilder &g = f.child();
    g.abx(OP_LOADK, 0, g.k(5.0));
    g.abc(OP_RETURN, 0, 2);
    f.abx(OP_CLOSURE, 0, 0);
    // CALLC of a script closure behaves as CALL: C of 2 receives the function's one value, 5, with
    // no status placed in front of it.
    f.abc(OP_CALLC, 0, 1, 2);
    f.abc(OP_RETURN, 0, 2);
    ASSERT_EQ(run(L, f, 1), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 5);
}

// Under CALLC a command's outcome goes into the result registers: the first holds the status (0 on
// success), the next ones its values. So twovalues gives 0, 5, and its 6 has no room. Under CALL
// the same nonzero codes are raised instead, and badresult's -7 becomes ERR_INTERNAL1 either way.
TEST_F(Interp, CapturingCallsHandBackTheCode) {
    lua_register(L, "failing", [](lua_State *) -> int { return ERR_WRONGUSAGE; });
    lua_register(L, "twovalues", [](lua_State *S) -> int {
        lua_pushnumber(S, 5);
        lua_pushnumber(S, 6);
        return 2;
    });
    lua_register(L, "badresult", [](lua_State *) -> int { return -7; });
    // code is what run must return. r0 and r1 are the two results checked when it is 0, and NaN in
    // r1 stands for an expected nil.
    struct Case {
        const char *name;
        int op;
        int code;
        double r0, r1;
    } cases[] = {
        {"failing", OP_CALLC, 0, ERR_WRONGUSAGE, NAN},
        {"twovalues", OP_CALLC, 0, 0, 5},
        {"failing", OP_CALL, ERR_WRONGUSAGE, 0, 0},
        {"badresult", OP_CALL, ERR_INTERNAL1, 0, 0},
        {"badresult", OP_CALLC, 0, ERR_INTERNAL1, NAN},
    };
    for (const Case &c : cases) {
        FunctionBuilder f;
        f.abx(OP_GETGLOBAL, 0, f.k(c.name));
        // C of 3 asks for two results, so R0 and R1 are what RETURN 0 3 hands back for comparison
        // with r0 and r1.
        f.abc(c.op, 0, 1, 3); // two results
        f.abc(OP_RETURN, 0, 3);
        f.abc(OP_RETURN, 0, 1);
        ASSERT_EQ(run(L, f, 2), c.code) << c.name;
        if (c.code == 0) {
            EXPECT_EQ(lua_tonumber(L, 1), c.r0) << c.name;
            if (std::isnan(c.r1))
                EXPECT_TRUE(lua_isnil(L, 2)) << c.name;
            else
                EXPECT_EQ(lua_tonumber(L, 2), c.r1) << c.name;
        }
        lua_settop(L, 0);
    }
}

TEST_F(Interp, ErrorDispatchHookMayHandleACommandError) {
    lua_register(L, "failing", [](lua_State *) -> int { return ERR_WRONGUSAGE; });
    static int seen;
    seen = 0;
    // The dispatch callback receives the code a command returned. Returning 0 treats it as
    // handled: the CALL leaves nil in R0, and the run goes on to load 7 into R1.
    lua_seterrordispatch(L, [](lua_State *, int code, void *) -> int {
        seen = code;
        return 0;
    }, nullptr);
    FunctionBuilder f;
    f.abx(OP_GETGLOBAL, 0, f.k("failing"));
    f.abc(OP_CALL, 0, 1, 2);
    f.abx(OP_LOADK, 1, f.k(7.0));
    f.abc(OP_RETURN, 0, 3);
    f.abc(OP_RETURN, 0, 1);
    ASSERT_EQ(run(L, f, 2), 0);
    EXPECT_EQ(seen, ERR_WRONGUSAGE);
    EXPECT_TRUE(lua_isnil(L, 1));
    EXPECT_EQ(lua_tonumber(L, 2), 7);
    lua_settop(L, 0);
    // A dispatch callback that returns a code, here ERR_MEM, makes the run end with that code
    // instead.
    lua_seterrordispatch(L, [](lua_State *, int, void *) -> int { return ERR_MEM; }, nullptr);
    EXPECT_EQ(run(L, f), ERR_MEM);
}

TEST_F(Interp, MalformedSelfAndSetlistRaiseInsteadOfLeaving) {
    // SELF with a register key that holds a number
    FunctionBuilder s;
    // SELF whose key register holds the number 3, and SETLIST on R0 holding a number instead of a
    // table: each must end the run with ERR_BADBYTECODE.
    s.abc(OP_NEWTABLE, 0, 0, 0);
    s.abx(OP_LOADK, 1, s.k(3.0));
    s.abc(OP_SELF, 2, 0, 1);
    s.abc(OP_RETURN, 0, 1);
    EXPECT_EQ(run(L, s), ERR_BADBYTECODE);
    FunctionBuilder l;
    l.abx(OP_LOADK, 0, l.k(3.0));
    l.abx(OP_SETLIST, 0, 0);
    l.abc(OP_RETURN, 0, 1);
    EXPECT_EQ(run(L, l), ERR_BADBYTECODE);
    // a constant key that is no string never loads
    FunctionBuilder v;
    v.abc(OP_NEWTABLE, 0, 0, 0);
    v.abc(OP_SELF, 1, 0, v.K(1.0));
    v.abc(OP_RETURN, 0, 1);
    EXPECT_EQ(run(L, v), ERR_BADBYTECODE);
    // However the malformed SELF is refused, the status is ERR_BADBYTECODE and nothing is left on
    // the stack.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(Interp, LoopsTablesClosuresAndCalls) {
    // The first loop enters at its FORLOOP. R1 starts at 0, one step below the first index, so
    // FORLOOP raises it to 1 and jumps to body while it stays within 100, summing 1..100 into R0
    // as 5050. SETLIST 4 2 stores R5..R7 as keys 1..3. TFORPREP with the table itself in the
    // generator slot lets TFORLOOP walk its entries, adding each value into R8 for 60.
    const char *src = R"(
.source "=loops"
        ; sum of 1..100 by FORLOOP
        LOADK 0 #0
        LOADK 1 #0          ; index, pre-decremented
        LOADK 2 #100
        LOADK 3 #1
        JMP check
body:   ADD 0 0 r1
check:  FORLOOP 1 body
        SETGLOBAL 0 "sum"
        ; table filled by SETLIST, summed by the generic for
        NEWTABLE 4 3 0
        LOADK 5 #10
        LOADK 6 #20
        LOADK 7 #30
        SETLIST 4 2
        LOADK 8 #0
        MOVE 9 4            ; generator, state, control in 9, 10, 11
        LOADNIL 10 11
        TFORPREP 9 tcheck
tbody:  ADD 8 8 r12
tcheck: TFORLOOP 9 1        ; k, v in 11, 12
        JMP tbody
        SETGLOBAL 8 "tsum"
        ; a counter closure sharing an upvalue
        LOADK 13 #100
        CLOSURE 14 counter
        MOVE 0 13
        CALL 14 1 1
        CALL 14 1 2
        SETGLOBAL 14 "count"
        ; concatenation of strings and numbers
        LOADK 15 "n="
        LOADK 16 #4.5
        LOADK 17 "!"
        CONCAT 15 15 17
        SETGLOBAL 15 "text"
        ; method call through SELF
        NEWTABLE 18 0 1
        CLOSURE 19 getx
        SETTABLE 18 "get" r19
        SETTABLE 18 "x" #77
        SELF 19 18 "get"
        CALL 19 2 2
        SETGLOBAL 19 "mx"
        RETURN 0 1
.function counter
.upvalues n
        GETUPVAL 0 0
        ADD 0 0 #1
        SETUPVAL 0 0
        RETURN 0 2
        RETURN 0 1
.end
.function getx
.params 1
        GETTABLE 1 0 "x"
        RETURN 1 2
        RETURN 0 1
.end
)";
    // More traces. counter's upvalue is main's R13 (MOVE 0 13), so its two calls give 101 and then
    // 102, and only the second is kept. CONCAT 15 15 17 joins "n=", the number 4.5 and "!". SELF
    // 19 18 puts the table in R20 and its get in R19, so getx receives the table as R0 and returns
    // its x, 77.
    ASSERT_EQ(runText(L, src), 0);
    // global pushes the named global's value by a get on LUA_GLOBALSINDEX. Earlier values stay
    // below it, so each check reads index -1.
    auto global = [&](const char *name) {
        lua_pushstring(L, name);
        lua_gettable(L, LUA_GLOBALSINDEX);
    };
    global("sum");
    EXPECT_EQ(lua_tonumber(L, -1), 5050);
    global("tsum");
    EXPECT_EQ(lua_tonumber(L, -1), 60);
    global("count");
    EXPECT_EQ(lua_tonumber(L, -1), 102);
    global("text");
    EXPECT_STREQ(lua_tostring(L, -1), "n=4.5!");
    global("mx");
    EXPECT_EQ(lua_tonumber(L, -1), 77);
}

TEST_F(Interp, NumberKeysReachTheArrayOnlyWhenIntegralAndInRange) {
    // t[1..8] = 10, 20, ..., 80 through register keys, then keys beside the
    // array part; each read through a register key.
    const char *src = R"(
        NEWTABLE 0 0 0
        LOADK 1 #0
        LOADK 2 #8
        LOADK 3 #1
        JMP check
fill:   MUL 4 1 #10
        SETTABLE 0 r1 r4
check:  FORLOOP 1 fill
        SETTABLE 0 #2.5 #25
        SETTABLE 0 #0 #-100
        SETTABLE 0 #-1 #-10
        SETTABLE 0 #9 #90
        SETTABLE 0 #4294967297 #7
        SETTABLE 0 #1e300 #300
        LOADK 9 #8
        ADD 10 9 #0.5
        SETTABLE 0 r10 #85
        LOADK 1 #1
        GETTABLE 1 0 r1
        LOADK 2 #8
        GETTABLE 2 0 r2
        LOADK 3 #2.5
        GETTABLE 3 0 r3
        LOADK 4 #0
        GETTABLE 4 0 r4
        LOADK 5 #-1
        GETTABLE 5 0 r5
        LOADK 6 #9
        GETTABLE 6 0 r6
        LOADK 7 #4294967297
        GETTABLE 7 0 r7
        LOADK 8 #1e300
        GETTABLE 8 0 r8
        GETTABLE 9 0 r10
        RETURN 1 10
)";
    // Reading back in order gives 10 and 80 for keys 1 and 8. Keys 2.5, 0, -1, 9, 4294967297,
    // 1e300 and 8 + 0.5 (computed by ADD) give 25, -100, -10, 90, 7, 300 and 85. Key 1 is read
    // after 4294967297 was stored and still gives 10, so a large key is not cut down to 32 bits
    // onto slot 1.
    ASSERT_EQ(runText(L, src), 0);
    const double want[] = {10, 80, 25, -100, -10, 90, 7, 300, 85};
    // RETURN 1 10 returns R1..R9: nine values.
    ASSERT_EQ(lua_gettop(L), 9);
    for (int j = 0; j < 9; j++) EXPECT_EQ(lua_tonumber(L, j + 1), want[j]) << "result " << j + 1;
    // a fractional or absent key past the array part is a missing field
    const char *missing = R"(
        NEWTABLE 0 0 0
        SETTABLE 0 #1 #1
        LOADK 1 #1.5
        GETTABLE 2 0 r1
        RETURN 2 2
)";
    lua_settop(L, 0);
    // Only key 1 is set, and 1.5 is read through a register. The fractional key is not rounded
    // onto slot 1, so the read raises the missing-field error.
    EXPECT_EQ(runText(L, missing), ERR_FIELDINIT);
}

TEST_F(Interp, ConcatenationYieldsTheInternedString) {
    // "x=" .. 1.5 .. ";" .. -0.25 .. 7 .. "" finds the entry stored under the
    // same text; a long run is joined whole.
    const char *src = R"(
        NEWTABLE 0 0 0
        SETTABLE 0 "x=1.5;-0.257" #42
        LOADK 1 "x="
        LOADK 2 #1.5
        LOADK 3 ";"
        LOADK 4 #-0.25
        LOADK 5 #7
        LOADK 6 ""
        CONCAT 1 1 6
        GETTABLE 1 0 r1
        LOADK 2 "abcdefghijklmnopqrstuvwxyz0123456789"
        LOADK 3 #0
        LOADK 4 #2000
        LOADK 5 #1
        LOADK 6 ""
        JMP check
grow:   MOVE 7 6
        MOVE 8 2
        MOVE 9 3
        CONCAT 6 7 9
check:  FORLOOP 3 grow
        RETURN 1 7
)";
    // CONCAT 1 1 6 joins R1..R6. 1.5 and -0.25 appear as written and 7 without a fraction, so the
    // text equals the stored key and the lookup gives 42. The loop then turns 2000 times with R3
    // from 1 to 2000; each CONCAT 6 7 9 appends the alphabet and the index to R6.
    ASSERT_EQ(runText(L, src), 0);
    EXPECT_EQ(lua_tonumber(L, 1), 42);
    // The length comes from lua_strlen, so the whole joined text is compared rather than stopping
    // at a terminator; R6 sits at stack index 6 among R1..R7.
    std::string longText(lua_tostring(L, 6), lua_strlen(L, 6));
    std::string want;
    for (int j = 1; j <= 2000; j++) want += "abcdefghijklmnopqrstuvwxyz0123456789" + std::to_string(j);
    EXPECT_EQ(longText, want);
}

// A called script function's registers above its parameters start as nil,
// whatever its caller passed (more arguments, fewer, an open count), and the
// caller's registers above the callee's frame keep their values.
TEST_F(Interp, CalleeRegistersAboveTheParametersStartNil) {
    const char *src = R"(
        CLOSURE 0 probe
        LOADK 1 #10
        LOADK 2 #20
        LOADK 3 #30
        LOADK 4 #40
        LOADK 5 #50
        LOADK 6 #60
        CALL 0 4 4          ; three arguments to two parameters: 10, 20, nil
        MOVE 11 5           ; above the callee's frame (R1..R4): still 50
        CLOSURE 3 probe
        CALL 3 1 4          ; none: nil, nil, nil
        CLOSURE 6 probe
        CLOSURE 7 three
        CALL 7 1 0          ; an open call: 1, 2, 3 up to the top
        CALL 6 0 4          ; 1, 2, nil
        LOADK 9 #70
        RETURN 0 13         ; R0..R11 (R10 lay in three's frame)
.function probe
.params 2
.maxstack 4
        RETURN 0 4          ; R0..R2: R2 (and R3) were never written
.end
.function three
        LOADK 0 #1
        LOADK 1 #2
        LOADK 2 #3
        RETURN 0 4
.end
)";
    // Traced: the first probe's frame is R1..R4, so R5's 50 survives and is copied to R11. The
    // argument-less probe sets R3..R5 to nil. three leaves 1, 2, 3 in R7..R9 with the top after
    // R9, so probe at R6 takes them as arguments and returns 1, 2, nil to R6..R8. R10 had held
    // three's 3, but it lay in that last probe frame above the two parameters, so it reads nil.
    ASSERT_EQ(runText(L, src), 0);
    ASSERT_EQ(lua_gettop(L), 12);
    const int nil = -1;
    const double want[] = {10, 20, nil, nil, nil, nil, 1, 2, nil, 70, nil, 50};
    for (int j = 0; j < 12; j++) {
        if (want[j] == nil)
            EXPECT_TRUE(lua_isnil(L, j + 1)) << j;
        else
            EXPECT_EQ(lua_tonumber(L, j + 1), want[j]) << j;
    }
}

TEST_F(Interp, OneWantedResultTakesTheFirstOrNil) {
    // none() returns nothing, two() returns 5, 6; each called for one value
    const char *src = R"(
        CLOSURE 0 none
        CLOSURE 1 two
        LOADK 2 #1
        MOVE 3 0
        CALL 3 1 2
        MOVE 4 1
        CALL 4 1 2
        LOADK 5 #9
        RETURN 2 5
.function none
        RETURN 0 1
.end
.function two
        LOADK 0 #5
        LOADK 1 #6
        RETURN 0 3
.end
)";
    // none's empty return becomes nil in R3. two's first value, 5, lands in R4 and its 6 is
    // dropped. RETURN 2 5 gives R2..R5: 1, nil, 5, 9.
    ASSERT_EQ(runText(L, src), 0);
    ASSERT_EQ(lua_gettop(L), 4);
    EXPECT_EQ(lua_tonumber(L, 1), 1);
    EXPECT_TRUE(lua_isnil(L, 2));
    EXPECT_EQ(lua_tonumber(L, 3), 5);
    EXPECT_EQ(lua_tonumber(L, 4), 9);
}

TEST_F(Interp, VarargsTailCallsAndRecursionLimits) {
    // the countdown calls itself through a global
    const char *src2 = R"(
        CLOSURE 0 count
        LOADK 1 #1
        LOADK 2 #2
        LOADK 3 #3
        CALL 0 4 2
        SETGLOBAL 0 "nargs"
        CLOSURE 0 loop
        SETGLOBAL 0 "loop"
        GETGLOBAL 0 "loop"
        LOADK 1 #100000
        CALL 0 2 2
        SETGLOBAL 0 "tail"
        RETURN 0 1
.function count
.vararg
        GETTABLE 0 0 "n"
        RETURN 0 2
        RETURN 0 1
.end
.function loop
.params 1
        EQ 1 0 #0
        JMP done
        GETGLOBAL 1 "loop"
        SUB 2 0 #1
        TAILCALL 1 2 0
        RETURN 1 0
done:   LOADK 0 "bottom"
        RETURN 0 2
.end
)";
    // count is a vararg function: its R0 holds a table of the arguments whose "n" field counts
    // them, 3 here. loop takes the JMP to done when its parameter equals 0 (A of 1); otherwise it
    // tail-calls itself with one less. So 100000 levels finish, where src3's plain CALL recursion
    // ends in ERR_STACK.
    ASSERT_EQ(runText(L, src2), 0);
    lua_pushstring(L, "nargs");
    lua_gettable(L, LUA_GLOBALSINDEX);
    EXPECT_EQ(lua_tonumber(L, -1), 3);
    lua_pushstring(L, "tail");
    lua_gettable(L, LUA_GLOBALSINDEX);
    EXPECT_STREQ(lua_tostring(L, -1), "bottom");
    lua_settop(L, 0);
    // plain recursion without a bound
    const char *src3 = R"(
        CLOSURE 0 rec
        SETGLOBAL 0 "rec"
        CALL 0 1 1
        RETURN 0 1
.function rec
        GETGLOBAL 0 "rec"
        CALL 0 1 1
        RETURN 0 1
.end
)";
    EXPECT_EQ(runText(L, src3), ERR_STACK);
    // After the stack overflow the protected run leaves nothing on the host stack.
    EXPECT_EQ(lua_gettop(L), 0);
}

TEST_F(Interp, CallingANonFunctionNamesIt) {
    FunctionBuilder f;
    f.abx(OP_GETGLOBAL, 0, f.k("nofunc"));
    f.abc(OP_CALL, 0, 1, 1);
    f.abc(OP_RETURN, 0, 1);
    // The unset global is nil, and calling it raises ERR_FUNCDECLA with the global's name as the
    // detail.
    EXPECT_EQ(run(L, f), ERR_FUNCDECLA);
    EXPECT_STREQ(GetErrorDetail(), "nofunc");
    FunctionBuilder g;
    g.abx(OP_LOADK, 0, g.k(1.0));
    g.abc(OP_GETTABLE, 1, 0, g.K("x"));
    g.abc(OP_RETURN, 0, 1);
    // Indexing the number in R0 raises ERR_TABLEDECLA, not the missing-field error a table would
    // give.
    EXPECT_EQ(run(L, g), ERR_TABLEDECLA);
}

TEST_F(Interp, MetamethodsFeedArithmeticIndexingAndCalls) {
    const char *src = R"(
        NEWTABLE 0 0 0        ; the object
        NEWTABLE 1 0 2        ; its metatable
        CLOSURE 2 add
        SETTABLE 1 "__add" r2
        CLOSURE 2 index
        SETTABLE 1 "__index" r2
        CLOSURE 2 call
        SETTABLE 1 "__call" r2
        GETGLOBAL 2 "setmetatable"
        MOVE 3 0
        MOVE 4 1
        CALL 2 3 1
        ADD 5 0 #5
        SETGLOBAL 5 "added"
        GETTABLE 5 0 "anything"
        SETGLOBAL 5 "indexed"
        MOVE 5 0
        CALL 5 1 2
        SETGLOBAL 5 "called"
        RETURN 0 1
.function add
.params 2
        ADD 2 1 #100
        RETURN 2 2
        RETURN 0 1
.end
.function index
.params 2
        LOADK 2 "dflt"
        RETURN 2 2
        RETURN 0 1
.end
.function call
.params 1
        LOADK 1 #9
        RETURN 1 2
        RETURN 0 1
.end
)";
    // setmetatable is a command that gives its first argument the table on top of the stack, its
    // second argument. It is registered before the run so GETGLOBAL finds it.
    lua_register(L, "setmetatable", [](lua_State *S) -> int {
        lua_setmetatable(S, 1);
        return 0;
    });
    // ADD 5 0 #5 meets a table and calls __add with the object and 5; add adds 100 to its second
    // parameter, giving 105. GETTABLE of a key the object lacks calls __index, which returns
    // "dflt" instead of raising. Calling the table runs __call with the table as its one
    // parameter, which returns 9.
    ASSERT_EQ(runText(L, src), 0);
    lua_pushstring(L, "added");
    lua_gettable(L, LUA_GLOBALSINDEX);
    EXPECT_EQ(lua_tonumber(L, -1), 105);
    lua_pushstring(L, "indexed");
    lua_gettable(L, LUA_GLOBALSINDEX);
    EXPECT_STREQ(lua_tostring(L, -1), "dflt");
    lua_pushstring(L, "called");
    lua_gettable(L, LUA_GLOBALSINDEX);
    EXPECT_EQ(lua_tonumber(L, -1), 9);
}

int g_lines[64];
int g_nlines;
TEST_F(Interp, LineHookSeesEachLineAndMayRaise) {
    // The name given to the builder is the chunk's source. line(n) sets the line for the next
    // instruction and for the ones after it until changed, which is why SUB and the JMP produce no
    // events of their own.
    FunctionBuilder f("=hooked");
    f.line(1).abx(OP_LOADK, 0, f.k(0.0));
    f.line(2).abx(OP_LOADK, 1, f.k(3.0));
    cxasm::Label top = f.here();
    f.line(3).abc(OP_ADD, 0, 0, f.K(1.0));
    f.abc(OP_SUB, 1, 1, f.K(1.0));
    f.line(4).abc(OP_LT, 1, f.K(0.0), 1);
    f.jmp(top);
    f.line(5).abc(OP_RETURN, 0, 2);
    // The chunk is assembled once into bytes, so each variant below loads an identical copy
    // afresh.
    std::vector<uint8_t> chunk = cxasm::assemble(f);
    g_nlines = 0;
    lua_sethook(L, [](lua_State *, lua_Debug *ar, int *) -> int {
        // g_lines holds 64 entries; events past that are dropped rather than written out of
        // bounds.
        if (g_nlines < 64) g_lines[g_nlines++] = ar->currentline;
        return 0;
    }, LUA_MASKLINE, 0);
    ASSERT_EQ(load(L, chunk), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 3);
    std::vector<int> seen(g_lines, g_lines + g_nlines);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 3, 4, 3, 4, 5}));
    lua_settop(L, 0);

    // a hook that hands back a code raises it, at the line it reached
    lua_sethook(L, [](lua_State *, lua_Debug *ar, int *code) -> int {
        // Setting *code in a line hook raises that code. The recorded position is the line being
        // entered, 4, with the chunk's source name.
        if (ar->currentline == 4) *code = ERR_WRONGUSAGE;
        return 0;
    }, LUA_MASKLINE, 0);
    ASSERT_EQ(load(L, chunk), 0);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), ERR_WRONGUSAGE);
    EXPECT_EQ(GetErrorPosition()->line, 4);
    EXPECT_STREQ(GetErrorPosition()->source, "=hooked");

    // the abort flag ends the run with "User abort!"
    static volatile unsigned abortFlag;
    abortFlag = 0;
    lua_setabortflag(L, &abortFlag);
    lua_sethook(L, [](lua_State *, lua_Debug *ar, int *) -> int {
        if (ar->currentline == 3) abortFlag = 1;
        return 0;
    }, LUA_MASKLINE, 0);
    ASSERT_EQ(load(L, chunk), 0);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), ERR_USERABORT);
    // The flag pointer is cleared so the state no longer refers to the static.
    lua_setabortflag(L, nullptr);

    // the stop flag stops before the next instruction
    lua_sethook(L, nullptr, 0, 0);
    // With no hook installed, a stop flag set before the run ends it with ERR_USERABORT. Once
    // cleared, the same chunk runs to completion.
    lua_setstopflag(L, 1);
    ASSERT_EQ(load(L, chunk), 0);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), ERR_USERABORT);
    lua_setstopflag(L, 0);
    ASSERT_EQ(load(L, chunk), 0);
    EXPECT_EQ(lua_pcall(L, 0, 1, 0), 0);
}

TEST_F(Interp, RaisedErrorsRecordTheScriptLine) {
    FunctionBuilder f("=pos");
    f.line(7).abx(OP_LOADK, 0, f.k(1.0));
    f.line(9).abc(OP_DIV, 0, 0, f.K(0.0));
    f.abc(OP_RETURN, 0, 1);
    // A raise from an instruction records that instruction's line, 9, the chunk's source, and
    // "----" where a command name would stand.
    EXPECT_EQ(run(L, f), ERR_ZERODIVISION);
    EXPECT_EQ(GetErrorPosition()->line, 9);
    EXPECT_STREQ(GetErrorPosition()->source, "=pos");
    EXPECT_STREQ(GetErrorPosition()->command, "----");
    // a command's returned code is reported at the calling line
    static const luaL_reg cmds[] = {{"FailNow", [](lua_State *) -> int { return ERR_WRONGUSAGE; }}, {nullptr, nullptr}};
    luaL_openlib(L, nullptr, cmds, 0);
    FunctionBuilder g("=cmd");
    g.line(3).abx(OP_GETGLOBAL, 0, g.k("failnow"));
    g.line(4).abc(OP_CALL, 0, 1, 1);
    g.abc(OP_RETURN, 0, 1);
    EXPECT_EQ(run(L, g), ERR_WRONGUSAGE);
    EXPECT_EQ(GetErrorPosition()->line, 4);
    EXPECT_STREQ(GetErrorPosition()->command, "FailNow");
    // 1 is the CALL's place in g, after the GETGLOBAL at place 0.
    EXPECT_EQ(lua_getcallinstr(L), 1);
}

TEST_F(Interp, AssemblerExamplesRun) {
    struct Case {
        const char *file;
        double want;
    } cases[] = {{"closures.cxs", 3}, {"gosub.cxs", 21}};
    for (const Case &c : cases) {
        // CX_CXASM_EXAMPLES is the directory of example sources. Each file is read whole and run
        // for one result, compared with its want.
        std::ifstream in(std::string(CX_CXASM_EXAMPLES) + "/" + c.file);
        std::stringstream ss;
        ss << in.rdbuf();
        ASSERT_EQ(runText(L, ss.str(), 1), 0) << c.file;
        EXPECT_EQ(lua_tonumber(L, -1), c.want) << c.file;
        lua_settop(L, 0);
    }
    // An unknown mnemonic throws AsmError. A jump to an undefined label is checked only as some
    // std::runtime_error.
    EXPECT_THROW(cxasm::assembleText("FROB 1 2"), cxasm::AsmError);
    EXPECT_THROW(cxasm::assembleText("JMP nowhere"), std::runtime_error);
}

TEST_F(Interp, AssemblerRefusesConstantsPastTheOperandRange) {
    // 300 constants 0..299 (index = value); RK operands reach index 261.
    std::string consts;
    for (int i = 0; i < 300; i++) consts += ".const #" + std::to_string(i) + "\n";
    const std::string head = consts + "LOADK 0 #1000\n";  // line 301
    // With constants 0..299 at their own indexes and LOADK's 1000 added after them, ADD with #261
    // reads constant 261, giving 1000 + 261 = 1261.
    ASSERT_EQ(runText(L, head + "ADD 0 0 #261\nRETURN 0 2\n", 1), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 1261);
    lua_settop(L, 0);
    // #262 and #299 already exist but lie past the RK range, and #1e9 would be a new constant past
    // it too. All three must be refused at the ADD's text line.
    for (const char *operand : {"#262", "#299", "#1e9"}) {
        // Line 302 is the instruction; the constant would have read a register.
        try {
            cxasm::assembleText(head + "ADD 0 0 " + operand + "\nRETURN 0 2\n");
            ADD_FAILURE() << operand << " was assembled";
        } catch (const cxasm::AsmError &e) {
            EXPECT_EQ(e.line, 302) << operand;
            EXPECT_NE(std::string(e.what()).find("LOADK"), std::string::npos) << e.what();
        }
    }
    // Any operand too wide for its field, also through the builder.
    EXPECT_THROW(cxasm::assembleText("MOVE 256 0\n"), cxasm::AsmError);
    FunctionBuilder f;
    for (int i = 0; i < 300; i++) f.k(double(i));
    EXPECT_THROW(f.abc(OP_ADD, 0, 0, f.K(299.0)), std::runtime_error);
}

TEST_F(Interp, UnknownOpcodesDoNothing) {
    const char *src = R"(
        LOADK 0 #5
        WORD 0x0000003F
        WORD 0x0000002D
        RETURN 0 2
)";
    // WORD puts raw instruction words into the code. Both here must pass without effect, leaving
    // R0 at 5 for the return.
    ASSERT_EQ(runText(L, src, 1), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 5);
}

int g_hookLines;
TEST_F(Interp, FlagsAndHooksSetByACommandTakeEffectAtTheNextInstruction) {
    // a loop that calls "poke" each turn; poke stops the run on its 3rd call
    const char *src = R"(
.line 1
        LOADK 0 #0
        LOADK 1 #0
        LOADK 2 #1000000
        LOADK 3 #1
        JMP check
.line 2
body:   GETGLOBAL 4 "poke"
        CALL 4 1 1
        ADD 0 0 #1
.line 3
check:  FORLOOP 1 body
        RETURN 0 2
)";
    // static so the capture-free command can count. It is reset here and again before the second
    // run, since it keeps its value.
    static int pokes;
    pokes = 0;
    lua_register(L, "poke", [](lua_State *S) -> int {
        if (++pokes == 3) lua_setstopflag(S, 1);
        return 0;
    });
    // The stop flag set during the third poke ends the run before a fourth call, with
    // ERR_USERABORT.
    EXPECT_EQ(runText(L, src, 1), ERR_USERABORT);
    EXPECT_EQ(pokes, 3);
    lua_setstopflag(L, 0);
    // a hook installed by a command sees the following lines
    pokes = 0;
    g_hookLines = 0;
    // From the second poke on, a line hook is installed that raises on its fifth call. The run
    // ends with that code, and at most 4 pokes show the hook took hold within the next turns.
    lua_register(L, "poke", [](lua_State *S) -> int {
        if (++pokes == 2)
            lua_sethook(S, [](lua_State *, lua_Debug *, int *code) -> int {
                if (++g_hookLines == 5) *code = ERR_WRONGUSAGE;
                return 0;
            }, LUA_MASKLINE, 0);
        return 0;
    });
    EXPECT_EQ(runText(L, src, 1), ERR_WRONGUSAGE);
    EXPECT_EQ(g_hookLines, 5);
    EXPECT_LE(pokes, 4);
    // Clearing the hook keeps later tests in this state unhooked.
    lua_sethook(L, nullptr, 0, 0);
}

std::vector<int> g_seen;
TEST_F(Interp, HooksSwitchOnAndOffAcrossNestedRuns) {
    // main (lines 10..) calls "viaC", which calls f (lines 20..) through
    // lua_call; f switches the line hook on; main later switches it off.
    const char *src = R"(
.line 10
        CLOSURE 0 f
        GETGLOBAL 1 "viac"
        MOVE 2 0
.line 11
        CALL 1 2 1
.line 12
        LOADK 3 #1
.line 13
        GETGLOBAL 4 "off"
        CALL 4 1 1
.line 14
        LOADK 3 #2
.line 15
        RETURN 3 2
.function f
.line 20
        GETGLOBAL 0 "on"
        CALL 0 1 1
.line 21
        LOADK 1 #5
.line 22
        RETURN 1 2
.end
)";
    g_seen.clear();
    // viac calls its first argument through lua_call, a run nested inside the command, and returns
    // that call's one result.
    lua_register(L, "viac", [](lua_State *S) -> int {
        lua_pushvalue(S, 1);
        lua_call(S, 0, 1);
        return 1;
    });
    // on runs inside the nested run and off in the outer one, so the hook change must carry across
    // both.
    lua_register(L, "on", [](lua_State *S) -> int {
        lua_sethook(S, [](lua_State *, lua_Debug *ar, int *) -> int {
            g_seen.push_back(ar->currentline);
            return 0;
        }, LUA_MASKLINE, 0);
        return 0;
    });
    lua_register(L, "off", [](lua_State *S) -> int {
        lua_sethook(S, nullptr, 0, 0);
        return 0;
    });
    ASSERT_EQ(runText(L, src, 1), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 2);
    // from the instruction after "on": the rest of f, then main after its
    // call, up to "off"
    EXPECT_EQ(g_seen, (std::vector<int>{21, 22, 12, 13}));
}

} // namespace

// A gated line hook: silent while the gate is shut, called once at the next
// jump or call after a command opens it; it closes the gate itself.
unsigned g_gate;
std::vector<int> g_gatedLines;
TEST_F(Interp, GatedLineHookRunsOnlyWhenTheGateOpens) {
    const char *src = R"(
.line 1
        LOADK 0 #0
        LOADK 1 #0
        LOADK 2 #1000
        LOADK 3 #1
        JMP check
.line 2
body:   GETGLOBAL 4 "tick"
        CALL 4 1 1
.line 3
        ADD 0 0 #1
.line 4
check:  FORLOOP 1 body
        RETURN 0 2
)";
    // static so the capture-free tick can count; reset before each use.
    static int ticks;
    ticks = 0;
    g_gate = 0;
    g_gatedLines.clear();
    // the 100th and 500th turns open the gate; the 900th opens it for a
    // hook that hands back an error code
    lua_register(L, "tick", [](lua_State *) -> int {
        ++ticks;
        if (ticks == 100 || ticks == 500 || ticks == 900) __atomic_store_n(&g_gate, 1u, __ATOMIC_RELAXED);
        return 0;
    });
    lua_sethook(L, [](lua_State *S, lua_Debug *ar, int *code) -> int {
        __atomic_store_n(&g_gate, 0u, __ATOMIC_RELAXED);
        g_gatedLines.push_back(ar->currentline);
        if (g_gatedLines.size() == 3) *code = ERR_WRONGUSAGE;
        return 0;
    }, LUA_MASKLINE, 0);
    // The interpreter gets the gate's address, so it can see the command's store without any call
    // into the state.
    lua_sethookgate(L, &g_gate);
    EXPECT_EQ(runText(L, src, 1), ERR_WRONGUSAGE);
    EXPECT_EQ(ticks, 900);
    // seen at the loop's jump back (line 4) or the next call (line 2)
    ASSERT_EQ(g_gatedLines.size(), 3u);
    for (int line : g_gatedLines) EXPECT_TRUE(line == 2 || line == 3 || line == 4) << line;

    // another hook does not inherit the gate: it sees every line
    g_gatedLines.clear();
    ticks = 0;
    lua_sethook(L, [](lua_State *, lua_Debug *ar, int *) -> int {
        g_gatedLines.push_back(ar->currentline);
        return 0;
    }, LUA_MASKLINE, 0);
    EXPECT_EQ(runText(L, src, 1), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 1000);
    EXPECT_GT(g_gatedLines.size(), 3000u);

    // an open gate with the hook switched off costs nothing and breaks nothing
    lua_sethook(L, nullptr, 0, 0);
    // The gate is reattached and left open with no hook installed; the loop must still run all
    // 1000 turns. The gate pointer is then cleared.
    lua_sethookgate(L, &g_gate);
    g_gate = 1;
    lua_settop(L, 0);
    EXPECT_EQ(runText(L, src, 1), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 1000);
    lua_sethookgate(L, nullptr);
}

// NEWTABLE's array size byte: the limit (2^24 slots) applies to the size it
// encodes, so an exponent with a zero mantissa is an empty table and a
// large exponent with a small size is allowed.
TEST(InterpreterNewTable, TheArrayLimitAppliesToTheEncodedSize) {
    const struct {
        int b;
        bool ok;
    } cases[] = {{0, true}, {176, true}, {200, true}, {248, true}, {177, true}, {193, true},
                 {194, false}, {201, false}, {255, false}};
    // Each case runs in a fresh state, closed afterward, so a refused table cannot affect the
    // next. b is written straight into the text as NEWTABLE's size operand.
    for (const auto &c : cases) {
        lua_State *L = lua_open();
        const int code = vmtest::runText(L, "        NEWTABLE 0 " + std::to_string(c.b) + " 0\n        RETURN 0 1\n");
        // Sizes within the limit run normally; the others raise ERR_TABLEOVERFLOW.
        EXPECT_EQ(code, c.ok ? 0 : ERR_TABLEOVERFLOW) << c.b;
        lua_close(L);
    }
}

// A caller's register above the callee's frame holds a table: a collection
// inside the callee must keep it (every frame of the chain is marked).
TEST(InterpreterCollector, ACallersRegistersAboveTheCalleeStayAlive) {
    lua_State *L = lua_open();
    lua_register(L, "collect", [](lua_State *S) -> int {
        lua_setgcthreshold(S, 0);
        return 0;
    });
    // .maxstack 60 gives main room for R50, well above where the collect calls sit at R0. A
    // threshold of 0 makes a collection run inside each command. The table in R50 must still be
    // there afterward to give its 7.
    const std::string src = R"(
        .maxstack 60
        NEWTABLE 50 0 0
        SETTABLE 50 "k" #7
        GETGLOBAL 0 "collect"
        CALL 0 1 1
        GETGLOBAL 0 "collect"
        CALL 0 1 1
        GETTABLE 1 50 "k"
        RETURN 1 2
)";
    lua_settop(L, 0);
    ASSERT_EQ(vmtest::runText(L, src, 1), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 7);
    lua_close(L);
}

// A call hook that collects: the hook's widened frame must not show stale
// slots (left by a deeper frame whose tables were since freed) to the
// collector.
TEST(InterpreterCollector, ACollectingCallHookSeesNoStaleSlots) {
    lua_State *L = lua_open();
    lua_register(L, "collect", [](lua_State *S) -> int {
        lua_setgcthreshold(S, 0);
        return 0;
    });
    // deep leaves tables in R10..R30 of its 40-slot frame; after it returns they are unreachable,
    // and collect reclaims them. The hook collects at every call and return, including shallow's,
    // whose 2-slot frame is widened for the hook over the slots deep used. The run must finish
    // with status 0.
    const std::string src = R"(
        .maxstack 4
        CLOSURE 0 deep
        CALL 0 1 1
        GETGLOBAL 0 "collect"
        CALL 0 1 1
        CLOSURE 0 shallow
        CALL 0 1 1
        RETURN 0 1
.function deep
        .maxstack 40
        NEWTABLE 10 0 0
        NEWTABLE 15 0 0
        NEWTABLE 20 0 0
        NEWTABLE 25 0 0
        NEWTABLE 30 0 0
        RETURN 0 1
.end
.function shallow
        .maxstack 2
        RETURN 0 1
.end
)";
    lua_sethook(L, [](lua_State *S, lua_Debug *, int *) -> int {
        lua_setgcthreshold(S, 0);
        return 0;
    }, LUA_MASKCALL | LUA_MASKRET, 0);
    lua_settop(L, 0);
    EXPECT_EQ(vmtest::runText(L, src, 0), 0);
    lua_sethook(L, nullptr, 0, 0);
    lua_close(L);
}

// CALL or TAILCALL with B=0 after an open call that returned nothing: the
// top lies below the called register, which is refused instead of setting
// up a frame below its own function.
TEST(InterpreterOpenTop, ACallWhoseOpenTopLiesBelowItsRegisterIsRefused) {
    for (const char *call : {"CALL 5 0 1\n        RETURN 0 1", "TAILCALL 5 0 0\n        RETURN 0 1"}) {
        lua_State *L = lua_open();
        // CALL 0 1 0 returns nothing and leaves the top at R0. The open CALL or TAILCALL at R5
        // would then take arguments from R6 up to a top below it, so ERR_BADBYTECODE is expected.
        const std::string src = std::string(R"(
        .maxstack 12
        CLOSURE 0 none
        CALL 0 1 0
        CLOSURE 5 none
        )") + call + R"(
.function none
        RETURN 0 1
.end
)";
        EXPECT_EQ(vmtest::runText(L, src, 0), ERR_BADBYTECODE) << call;
        // The same with the open call's results above the register runs.
        const std::string fine = std::string(R"(
        .maxstack 12
        CLOSURE 5 none
        CLOSURE 6 one
        CALL 6 1 0
        )") + call + R"(
.function none
        RETURN 0 1
.end
.function one
        LOADK 0 #1
        RETURN 0 2
.end
)";
        EXPECT_EQ(vmtest::runText(L, fine, 0), 0) << call;
        // Both sources run in one state per call form, so the refusal must leave that state usable
        // for the next run.
        lua_close(L);
    }
}

// A gosub entry belongs to the frame that pushed it: a later call of the
// same function at the same level cannot return through it.
TEST(InterpreterGosub, EntriesGoWithTheFrameThatPushedThem) {
    lua_State *L = lua_open();
    // Traced: the first call passes 1. EQ with A of 0 skips the JMP when equal, so GOSUB pushes an
    // entry and sub returns from f without popping it. The second call passes 0, takes the JMP to
    // direct, and RETSUB finds only the earlier frame's entry, which it refuses.
    const std::string src = R"(
        .maxstack 4
        CLOSURE 0 f
        LOADK 1 #1
        CALL 0 2 1
        CLOSURE 0 f
        LOADK 1 #0
        CALL 0 2 1
        RETURN 0 1
.function f
        .params 1
        EQ 0 0 #1
        JMP direct
        GOSUB sub
        RETURN 0 1
sub:    RETURN 0 1
direct: RETSUB
        RETURN 0 1
.end
)";
    EXPECT_EQ(vmtest::runText(L, src, 0), ERR_RETWOGOSUB);
    // The failed run also discards that leftover entry, so the depth is 0 afterward.
    EXPECT_EQ(lua_getgosubdepth(L), 0);
    lua_close(L);
}

