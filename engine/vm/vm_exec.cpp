// The interpreter and the value operations it relies on (conversions,
// table access through metamethods, arithmetic, ordering, concatenation).
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/charset/collate.h"
#include "errors/errors.h"
#include "engine/vm/vm_internal.h"

// Bounds how many times luaV_gettable and luaV_settable follow a handler that is not a function,
// each time treating it as the next table, before raising ERR_TABLEDECLA. A chain that loops back
// on itself therefore ends in an error rather than spinning forever.
#define MAXTAGLOOP 100

// ---------------------------------------------------------------------------
// Conversions

int luaO_str2d(const char *s, lua_Number *result) {
    char *endptr;
    // strtod sets endptr to s when no number could be read at all; that case is rejected before
    // the trailing check.
    lua_Number res = strtod(s, &endptr);
    if (endptr == s) return 0;
    while (*endptr == ' ' || (*endptr >= '\t' && *endptr <= '\r')) endptr++;
    if (*endptr != '\0') return 0;
    *result = res;
    return 1;
}

// Gives back obj itself when it is already a number. A string that reads as a whole number is
// converted into the caller's scratch object n, and n is returned. Anything else yields nullptr,
// which every caller must test.
const TObject *luaV_tonumber(const TObject *obj, TObject *n) {
    if (ttisnumber(obj)) return obj;
    lua_Number num;
    // The strlen check turns away strings with an embedded NUL. strtod would stop at the NUL, the
    // trailing check would take it for the end, and "5\0x" would read as 5.
    if (ttisstring(obj) && strlen(svalue(obj)) == tsvalue(obj)->len && luaO_str2d(svalue(obj), &num)) {
        setnvalue(n, num);
        return n;
    }
    return nullptr;
}

// Digits of u, least significant first; returns their count.
static int reverseDigits(uint64_t u, char *tmp) {
    // The do/while writes one digit even for zero, so 0 gives "0" with a count of 1. The caller
    // supplies room for up to 20 digits, the most a uint64_t can have.
    int len = 0;
    do {
        tmp[len++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    return len;
}

// A number with a short decimal form: a = r / 10^k for the smallest k >= 1
// with r below 10^14, a at least 10^-4. "%.14g" then prints r's digits with
// k decimals: a is the double nearest to r / 10^k, far closer than half a
// unit of the 14th digit, and r ends in no zero. 0 when a has no such form.
static size_t shortDecimal(lua_Number n, char *buf) {
    static const double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,
                                    1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17};
    const lua_Number a = std::fabs(n);
    // A zero, a NaN (every comparison is false), an infinity or anything outside [1e-4, 1e13) goes
    // to snprintf. Integers never get here, because luaO_num2str handles them first.
    if (!(a >= 1e-4 && a < 1e13)) return 0;
    // k counts decimals from one upward, so the first match is the shortest form. Example: 12.25
    // scales to 122.5 at k=1, which rounds to 122, and 12.2 is not 12.25. At k=2 it scales to
    // 1225, and 1225/100 gives back exactly 12.25, so the text is "12.25".
    for (int k = 1; k <= 17; k++) {
        const lua_Number m = a * kPow10[k];
        // Once the scaled value reaches 14 digits, more decimals cannot give a form within %.14g's
        // precision.
        if (m >= 1e14) return 0;
#if defined(__SSE2__) && defined(__x86_64__)
        const int64_t r = _mm_cvtsd_si64(_mm_set_sd(m)); // to nearest, as llrint, without the call
#else
        const int64_t r = std::llrint(m);
#endif
        // The candidate is kept only if dividing back reproduces a exactly. Otherwise r is not a's
        // decimal form at this k, and the loop tries one more decimal.
        if (static_cast<lua_Number>(r) / kPow10[k] != a) continue;
        if (r % 10 == 0) return 0; // not expected; leave it to snprintf
        char tmp[24];
        int len = reverseDigits(static_cast<uint64_t>(r), tmp);
        while (len <= k) tmp[len++] = '0'; // a leading "0." for a below 1
        size_t out = 0;
        // The sign comes from n while the digits come from a, so -0.5 prints as "-0.5".
        if (n < 0) buf[out++] = '-';
        // Digits at positions k and up form the integer part, the lower k digits the fraction.
        // Example: 0.05 matches at k=2 with r=5. The padding turns "5" into "500" (reversed), and
        // the output is "0" "." "05".
        for (int j = len - 1; j >= k; j--) buf[out++] = tmp[j];
        buf[out++] = '.';
        for (int j = k - 1; j >= 0; j--) buf[out++] = tmp[j];
        buf[out] = 0;
        return out;
    }
    return 0;
}

// buf must hold at least 48 bytes, the limit given to snprintf; the return value is the text
// length without the terminator. Integers take the digit path, numbers with a short exact decimal
// take shortDecimal, and the rest take "%.14g".
size_t luaO_num2str(lua_Number n, char *buf) {
    // integers below 10^14 print as %.14g prints them, without the cost
    if (n > -1e14 && n < 1e14 && n == static_cast<lua_Number>(static_cast<int64_t>(n)) && !(n == 0 && std::signbit(n))) {
        int64_t v = static_cast<int64_t>(n);
        char tmp[24];
        bool neg = v < 0;
        int len = reverseDigits(neg ? static_cast<uint64_t>(-v) : static_cast<uint64_t>(v), tmp);
        size_t out = 0;
        if (neg) buf[out++] = '-';
        while (len) buf[out++] = tmp[--len];
        buf[out] = 0;
        return out;
    }
    if (size_t len = shortDecimal(n, buf)) return len;
    int len = snprintf(buf, 48, "%.14g", n);
    // A negative snprintf result (an encoding failure) is reported as an empty text.
    return len < 0 ? 0 : static_cast<size_t>(len);
}

// Replaces a number in its stack slot with its text as a new string and returns 1. Any other
// value, strings included, is left as it is and yields 0.
int luaV_tostring(lua_State *L, StkId obj) {
    if (!ttisnumber(obj)) return 0;
    char s[48];
    size_t len = luaO_num2str(nvalue(obj), s);
    setsvalue(obj, luaS_newlstr(L, s, len));
    return 1;
}

// Truncates toward zero and wraps negatives the way an int32 cast does. Examples: 3.9 gives 3, and
// -1.5 gives int32 -1, which is 0xFFFFFFFF. NaN gives 0, values at or below -2^31 saturate to
// 0x80000000, and values at or above 2^32-1 saturate to 0xFFFFFFFF.
uint32_t luaV_touint32(lua_Number n) {
    if (std::isnan(n)) return 0;
    if (n < 0) {
        if (n <= -2147483648.0) return 0x80000000u;
        return static_cast<uint32_t>(static_cast<int32_t>(n));
    }
    if (n >= 4294967295.0) return 0xFFFFFFFFu;
    return static_cast<uint32_t>(n);
}

// Truncates toward zero with saturation. Examples: 2.7 gives 2, -2.7 gives -2, 1e12 gives
// INT32_MAX, and NaN gives 0.
int32_t luaV_toint32(lua_Number n) {
    if (std::isnan(n)) return 0;
    if (n <= -2147483648.0) return INT32_MIN;
    if (n >= 2147483647.0) return INT32_MAX;
    return static_cast<int32_t>(n);
}

// Equality with no metamethods: the types must match, numbers use ==, so NaN is unequal to itself,
// and collectable values compare by object identity.
int luaO_rawequalObj(const TObject *t1, const TObject *t2) {
    if (ttype(t1) != ttype(t2)) return 0;
    switch (ttype(t1)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMBER: return nvalue(t1) == nvalue(t2);
    case LUA_TBOOLEAN: return bvalue(t1) == bvalue(t2);
    case LUA_TLIGHTUSERDATA: return pvalue(t1) == pvalue(t2);
    default: return gcvalue(t1) == gcvalue(t2);
    }
}

// ---------------------------------------------------------------------------
// Names for error details

// The name under which a register got its value: a global, a field or a
// local; "?" when the code does not tell.
static const char *getobjname(const Proto *p, int pc, int reg) {
    // First pass: the locals in scope at pc are counted in declaration order, and the n-th such
    // local lives in register n. The break relies on locvars being ordered by startpc.
    int n = 0;
    for (int j = 0; j < p->sizelocvars; j++) {
        const LocVar &lv = p->locvars[j];
        if (lv.startpc > pc) break;
        if (pc < lv.endpc) {
            if (n == reg && lv.varname) return lv.varname->str();
            n++;
        }
    }
    // Second pass: walks back from pc to the last instruction that names reg as its target, to
    // tell where the value came from.
    for (int j = pc - 1; j >= 0; j--) {
        Instruction i = p->code[j];
        // Specialized code holds internal opcodes, which are mapped back to their public form
        // before the switch.
        int op = p->specialized ? luaV_publicop(GET_OPCODE(i)) : GET_OPCODE(i);
        // Jumps, and opcodes with no public equivalent, are passed over, so the scan goes on to
        // earlier instructions.
        if (op == OP_JMP || op >= NUM_OPCODES) continue;
        if (GETARG_A(i) != reg) continue;
        switch (op) {
        case OP_GETGLOBAL: {
            int bx = GETARG_Bx(i);
            if (bx < p->sizek && ttisstring(&p->k[bx])) return svalue(&p->k[bx]);
            return "?";
        }
        case OP_GETTABLE:
        case OP_SELF: {
            int c = GETARG_C(i);
            // An RK operand at or above MAXSTACK names a constant. Only a string constant gives a
            // field name; a register key gives "?".
            if (ISK(c) && c - MAXSTACK < p->sizek && ttisstring(&p->k[c - MAXSTACK])) return svalue(&p->k[c - MAXSTACK]);
            return "?";
        }
        case OP_GETUPVAL: {
            int b = GETARG_B(i);
            if (b < p->sizeupvalues && p->upvalues[b]) return p->upvalues[b]->str();
            return "?";
        }
        case OP_MOVE:
            // The source of a MOVE is named by recursing from the MOVE's own position. Requiring B
            // below reg makes the register fall on each step, so the recursion ends.
            if (GETARG_B(i) < reg) return getobjname(p, j, GETARG_B(i));
            return "?";
        case OP_EQ: case OP_LT: case OP_LE: case OP_SETTABLE: case OP_SETGLOBAL: case OP_SETUPVAL:
        case OP_SETLIST: case OP_SETLISTO: case OP_CLOSE: case OP_TFORPREP: case OP_FORLOOP:
            continue; // these do not write R(A) (or not only)
        // Any other writer, such as a call or arithmetic, gives a value with no name.
        default: return "?";
        }
    }
    return "?";
}

// Naming is attempted only for a slot of the running script frame, between its base and top. The
// register number is the slot's distance from base, taken at the current instruction.
static const char *nameOfRegister(lua_State *L, const TObject *o) {
    CallInfo *ci = L->ci;
    if (!isLua(ci) || o < ci->base || o >= ci->top) return "?";
    const Proto *p = ci_lfunc(ci)->p;
    return getobjname(p, pcRel(ci->savedpc, p), static_cast<int>(o - ci->base));
}

// Formats the key for an error detail within CX_ERROR_DETAIL_MAX characters. Strings are quoted
// and may be cut short, numbers use %g, and other values show their type name. Type codes past
// LUA_TTHREAD fall back to the name at index 0.
static void setKeyDetail(const TObject *key) {
    char buf[CX_ERROR_DETAIL_MAX + 1];
    if (ttisstring(key))
        snprintf(buf, sizeof buf, "\"%s\"", svalue(key));
    else if (ttisnumber(key))
        snprintf(buf, sizeof buf, "%g", nvalue(key));
    else
        snprintf(buf, sizeof buf, "%s", luaT_typenames[ttype(key) <= LUA_TTHREAD ? ttype(key) : 0]);
    SetErrorDetail(buf);
}

// ---------------------------------------------------------------------------
// Metamethod calls

static void callTMres(lua_State *L, const TObject *f, const TObject *p1, const TObject *p2, TObject *res) {
    // Pushes f, p1 and p2, calls with one result, pops that result and stores it in res. res may
    // be a stack slot, because it is written only after the call.
    if (L->stack_last - L->top <= 3) luaD_growstack(L, 3);
    // The three values are read into locals before any write at L->top, so an argument lying at or
    // just above the top is not clobbered before it is pushed.
    TObject fc = *f, a = *p1, b = *p2;
    setobj(L->top, &fc);
    setobj(L->top + 1, &a);
    setobj(L->top + 2, &b);
    L->top += 3;
    luaD_call(L, L->top - 3, 1);
    L->top--;
    setobj(res, L->top);
}

// Same as callTMres with three arguments and no result. It serves __newindex handlers, whose
// return value is discarded.
static void callTM(lua_State *L, const TObject *f, const TObject *p1, const TObject *p2, const TObject *p3) {
    if (L->stack_last - L->top <= 4) luaD_growstack(L, 4);
    TObject fc = *f, a = *p1, b = *p2, c = *p3;
    setobj(L->top, &fc);
    setobj(L->top + 1, &a);
    setobj(L->top + 2, &b);
    setobj(L->top + 3, &c);
    L->top += 4;
    luaD_call(L, L->top - 4, 0);
}

// The handler is searched on the left operand first and then on the right. Example: number + table
// uses the table's __add. It returns 0 when neither operand gives a function, and the caller then
// raises the error.
static int call_binTM(lua_State *L, const TObject *p1, const TObject *p2, StkId res, TMS event) {
    const TObject *tm = luaT_gettmbyobj(L, p1, event);
    if (ttisnil(tm)) tm = luaT_gettmbyobj(L, p2, event);
    if (!ttisfunction(tm)) return 0;
    callTMres(L, tm, p1, p2, res);
    return 1;
}

// An equality handler is used only when both metatables carry one and the two are raw-equal. The
// same metatable short-circuits the second lookup. Distinct __eq functions on the two sides give
// nullptr, which the caller treats as unequal.
static const TObject *get_compTM(lua_State *L, Table *mt1, Table *mt2, TMS event) {
    const TObject *tm1 = fasttm(L, mt1, event);
    if (tm1 == nullptr) return nullptr;
    if (mt1 == mt2) return tm1;
    const TObject *tm2 = fasttm(L, mt2, event);
    if (tm2 == nullptr) return nullptr;
    if (luaO_rawequalObj(tm1, tm2)) return tm1;
    return nullptr;
}

// -1 when neither operand has the (same) metamethod.
static int call_orderTM(lua_State *L, const TObject *p1, const TObject *p2, TMS event) {
    // Only the left operand's handler is looked up in full. The right one must merely be raw-equal
    // to it, and the handler's result is reduced to 0 or 1 by truthiness.
    const TObject *tm1 = luaT_gettmbyobj(L, p1, event);
    if (ttisnil(tm1)) return -1;
    const TObject *tm2 = luaT_gettmbyobj(L, p2, event);
    if (!luaO_rawequalObj(tm1, tm2)) return -1;
    TObject res;
    callTMres(L, tm1, p1, p2, &res);
    return !l_isfalse(&res);
}

// ---------------------------------------------------------------------------
// Tables

void luaV_gettable(lua_State *L, const TObject *t, TObject *key, StkId res) {
    // orig keeps the caller's object so that an error can name the register it came from; t itself
    // is repointed at a local copy that walks the __index chain. The key is also copied, so res
    // may alias either argument.
    const TObject *orig = t;
    TObject tcopy = *t, kcopy = *key;
    t = &tcopy;
    for (int loop = 0; loop < MAXTAGLOOP; loop++) {
        const TObject *tm;
        if (ttistable(t)) {
            Table *h = hvalue(t);
            const TObject *v = luaH_get(h, &kcopy);
            // A table hit returns at once; a nil value counts as absent and leads to __index.
            if (!ttisnil(v)) {
                setobj(res, v);
                return;
            }
            tm = fasttm(L, h->metatable, TM_INDEX);
            // A table with no __index handler (or no metatable) reads as nil.
            if (tm == nullptr) {
                setnilvalue(res);
                return;
            }
        } else {
            tm = luaT_gettmbyobj(L, t, TM_INDEX);
            // A non-table with no __index raises ERR_TABLEDECLA, naming the register that held the
            // original value.
            if (ttisnil(tm)) {
                SetErrorDetail(nameOfRegister(L, orig));
                luaG_runerror(L, ERR_TABLEDECLA);
            }
        }
        // A function handler is called as handler(t, key). Any other handler becomes the object
        // indexed on the next round.
        if (ttisfunction(tm)) {
            callTMres(L, tm, t, &kcopy, res);
            return;
        }
        tcopy = *tm;
    }
    luaG_runerror(L, ERR_TABLEDECLA);
}

void luaV_settable(lua_State *L, const TObject *t, TObject *key, StkId val) {
    // t is repointed at a local copy that follows the __newindex chain; key and val are passed on
    // as they are.
    TObject tcopy = *t;
    t = &tcopy;
    for (int loop = 0; loop < MAXTAGLOOP; loop++) {
        const TObject *tm;
        if (ttistable(t)) {
            Table *h = hvalue(t);
            // With no metatable, __newindex cannot apply, so the slot is found or created
            // directly. val is read into a local before luaH_set runs.
            if (h->metatable == nullptr) {
                // no "__newindex" to consult: one lookup finds or makes the slot
                TObject v = *val;
                setobj(luaH_set(L, h, key), &v);
                return;
            }
            const TObject *oldval = luaH_get(h, key);
            // An existing non-nil value is overwritten in place without consulting __newindex.
            if (!ttisnil(oldval)) {
                setobj(const_cast<TObject *>(oldval), val);
                return;
            }
            // The key is absent or nil. With no __newindex handler the value is stored raw.
            tm = fasttm(L, h->metatable, TM_NEWINDEX);
            if (tm == nullptr) {
                TObject v = *val;
                // a slot that exists with nil is reused, else a new key
                TObject *slot = oldval != &luaO_nilobject ? const_cast<TObject *>(oldval) : luaH_setnew(L, h, key);
                h->flags = 0;
                setobj(slot, &v);
                return;
            }
        } else {
            tm = luaT_gettmbyobj(L, t, TM_NEWINDEX);
            // A non-table with no __newindex raises ERR_TABLEDECLA, with "?" as the detail.
            if (ttisnil(tm)) {
                SetErrorDetail("?");
                luaG_runerror(L, ERR_TABLEDECLA);
            }
        }
        // A function handler is called as handler(t, key, val). Any other handler becomes the
        // object assigned into on the next round.
        if (ttisfunction(tm)) {
            callTM(L, tm, t, key, val);
            return;
        }
        tcopy = *tm;
    }
    luaG_runerror(L, ERR_TABLEDECLA);
}

// A field that the raw lookup did not find: "__index", or nil / an error.
const TObject *luaV_index(lua_State *L, const TObject *t, TObject *key, int loop) {
    (void)loop;
    // t must be a table. The loop argument is ignored, and nil stands for "no handler".
    const TObject *tm = fasttm(L, hvalue(t)->metatable, TM_INDEX);
    return tm ? tm : &luaO_nilobject;
}

// Handles a raw miss on a table. With no handler, raise selects either ERR_FIELDINIT, with the key
// in the detail, or a nil result. A function handler is called with (t, key); a non-function
// handler is indexed in full through luaV_gettable.
static void getfield_missing(lua_State *L, const TObject *t, TObject *key, StkId res, bool raise) {
    const TObject *tm = luaV_index(L, t, key, 0);
    if (ttisnil(tm)) {
        if (raise) {
            setKeyDetail(key);
            luaG_runerror(L, ERR_FIELDINIT);
        }
        setnilvalue(res);
        return;
    }
    // The handler and key are copied, since res may be the slot either one came from.
    TObject tmc = *tm, kc = *key;
    if (ttisfunction(&tmc))
        callTMres(L, &tmc, t, &kc, res);
    else
        luaV_gettable(L, &tmc, &kc, res);
}

// ---------------------------------------------------------------------------
// Arithmetic

static inline lua_Number arith_op(lua_State *L, TMS op, lua_Number x, lua_Number y) {
    switch (op) {
    case TM_ADD: return x + y;
    case TM_SUB: return x - y;
    case TM_MUL: return x * y;
    case TM_DIV:
        // Division by zero raises ERR_ZERODIVISION instead of producing an infinity or NaN.
        if (y == 0) luaG_runerror(L, ERR_ZERODIVISION);
        return x / y;
    case TM_DIVINT: {
        // Both operands are truncated and saturated to int32. The division is done in int64 so
        // that INT32_MIN / -1 (2147483648) cannot overflow. Example: 7.9 // 2 gives 7/2 = 3, and
        // -7 // 2 gives -3, truncated toward zero. A divisor such as 0.5 truncates to 0 and raises
        // the error.
        int64_t a = luaV_toint32(x), b = luaV_toint32(y);
        if (b == 0) luaG_runerror(L, ERR_ZERODIVISION);
        return static_cast<lua_Number>(a / b);
    }
    case TM_MOD: {
        // C's % takes the dividend's sign: -7 % 2 gives -1, and 7 % -2 gives 1.
        int64_t a = luaV_toint32(x), b = luaV_toint32(y);
        if (b == 0) luaG_runerror(L, ERR_ZERODIVISION);
        return static_cast<lua_Number>(a % b);
    }
    case TM_LSH: {
        // Only the low byte of the int32 count is used, and counts of 32 or more give 0. Examples:
        // a count of -1 becomes 255 and gives 0, 256 becomes 0 and shifts nothing, and 1 << 31
        // gives 2147483648 (unsigned).
        uint32_t c = static_cast<uint32_t>(luaV_toint32(y)) & 0xFF;
        return c >= 32 ? 0 : static_cast<lua_Number>(luaV_touint32(x) << c);
    }
    case TM_RSH: {
        uint32_t c = static_cast<uint32_t>(luaV_toint32(y)) & 0xFF;
        return c >= 32 ? 0 : static_cast<lua_Number>(luaV_touint32(x) >> c);
    }
    // Bitwise operators work on the uint32 forms, so -1 | 0 gives 4294967295.
    case TM_OR: return static_cast<lua_Number>(luaV_touint32(x) | luaV_touint32(y));
    case TM_AND: return static_cast<lua_Number>(luaV_touint32(x) & luaV_touint32(y));
    case TM_XOR: return static_cast<lua_Number>(luaV_touint32(x) ^ luaV_touint32(y));
    case TM_POW: return pow(x, y);
    default: return 0;
    }
}

void luaV_arith(lua_State *L, StkId ra, const TObject *rb, const TObject *rc, TMS op) {
    TObject tempb, tempc;
    const TObject *b, *c;
    // Numeric strings are converted first, so "10" + 1 gives 11 without any metamethod. A zero
    // divisor still raises an error through arith_op.
    if ((b = luaV_tonumber(rb, &tempb)) != nullptr && (c = luaV_tonumber(rc, &tempc)) != nullptr) {
        setnvalue(ra, arith_op(L, op, nvalue(b), nvalue(c)));
        return;
    }
    // Copies are handed to the metamethod call, since ra may be the same slot as rb or rc.
    TObject bc = *rb, cc = *rc;
    if (!call_binTM(L, &bc, &cc, ra, op)) luaG_runerror(L, ERR_WRONGOP);
}

// Numbers (or numeric strings) are negated for TM_UNM. Any other event gives the bitwise
// complement of the uint32 form: ~0 is 4294967295.
static void unary_op(lua_State *L, StkId ra, const TObject *rb, TMS op) {
    TObject temp;
    const TObject *b = luaV_tonumber(rb, &temp);
    if (b) {
        lua_Number n = nvalue(b);
        if (op == TM_UNM)
            setnvalue(ra, -n);
        else
            setnvalue(ra, static_cast<lua_Number>(~luaV_touint32(n)));
        return;
    }
    TObject bc = *rb;
    // Unary handlers are looked up on the operand, then on nil, with nil as the second argument.
    if (!call_binTM(L, &bc, &luaO_nilobject, ra, op)) luaG_runerror(L, ERR_WRONGOP);
}

// ---------------------------------------------------------------------------
// Ordering and equality

int luaV_lessthan(lua_State *L, const TObject *l, const TObject *r, int strmode) {
    // The ordering rules differ from plain Lua in three ways. nil counts as 0 against numbers or
    // nil, so nil < 1 is true and nil < -1 false. nil against a string is always false. A number
    // against a string raises ERR_NUMSTRCMP. Values of one other type go to __lt, and anything
    // else raises ERR_WRONGOP.
    int tl = ttype(l), tr = ttype(r);
    if (tl == LUA_TNUMBER && tr == LUA_TNUMBER) return nvalue(l) < nvalue(r);
    if (tl == LUA_TSTRING && tr == LUA_TSTRING) {
        // With strmode set, strings are ordered by CompareStrings, and the interpreter always
        // passes 1. Otherwise l_strcmp orders them.
        if (strmode) return CompareStrings(svalue(l), svalue(r), 1) < 0;
        return l_strcmp(tsvalue(l), tsvalue(r)) < 0;
    }
    if ((tl == LUA_TNIL || tl == LUA_TNUMBER) && (tr == LUA_TNIL || tr == LUA_TNUMBER)) {
        lua_Number a = tl == LUA_TNIL ? 0 : nvalue(l);
        lua_Number b = tr == LUA_TNIL ? 0 : nvalue(r);
        return a < b;
    }
    if ((tl == LUA_TNIL && tr == LUA_TSTRING) || (tl == LUA_TSTRING && tr == LUA_TNIL)) return 0;
    if ((tl == LUA_TNUMBER && tr == LUA_TSTRING) || (tl == LUA_TSTRING && tr == LUA_TNUMBER))
        luaG_runerror(L, ERR_NUMSTRCMP);
    if (tl == tr) {
        TObject a = *l, b = *r;
        int res = call_orderTM(L, &a, &b, TM_LT);
        if (res != -1) return res;
    }
    luaG_runerror(L, ERR_WRONGOP);
}

// Follows luaV_lessthan's rules, except that strings are always ordered by l_strcmp.
int luaV_lessequal(lua_State *L, const TObject *l, const TObject *r) {
    int tl = ttype(l), tr = ttype(r);
    if (tl == LUA_TNUMBER && tr == LUA_TNUMBER) return nvalue(l) <= nvalue(r);
    if (tl == LUA_TSTRING && tr == LUA_TSTRING) return l_strcmp(tsvalue(l), tsvalue(r)) <= 0;
    if ((tl == LUA_TNIL || tl == LUA_TNUMBER) && (tr == LUA_TNIL || tr == LUA_TNUMBER)) {
        lua_Number a = tl == LUA_TNIL ? 0 : nvalue(l);
        lua_Number b = tr == LUA_TNIL ? 0 : nvalue(r);
        return a <= b;
    }
    if ((tl == LUA_TNIL && tr == LUA_TSTRING) || (tl == LUA_TSTRING && tr == LUA_TNIL)) return 0;
    if ((tl == LUA_TNUMBER && tr == LUA_TSTRING) || (tl == LUA_TSTRING && tr == LUA_TNUMBER))
        luaG_runerror(L, ERR_NUMSTRCMP);
    if (tl == tr) {
        TObject a = *l, b = *r;
        // __le is tried first. Without one, a <= b is taken as not (b < a) through __lt with the
        // operands swapped.
        int res = call_orderTM(L, &a, &b, TM_LE);
        if (res != -1) return res;
        res = call_orderTM(L, &b, &a, TM_LT);
        if (res != -1) return !res;
    }
    luaG_runerror(L, ERR_WRONGOP);
}

// The caller must pass values of one type, since the switch reads only t1's tag; the interpreter
// checks the types before calling. Tables and userdata are equal by identity, or else through a
// shared __eq handler, whose result is reduced to 0 or 1.
int luaV_equalval(lua_State *L, const TObject *t1, const TObject *t2) {
    const TObject *tm;
    switch (ttype(t1)) {
    case LUA_TNIL: return 1;
    case LUA_TNUMBER: return nvalue(t1) == nvalue(t2);
    case LUA_TBOOLEAN: return bvalue(t1) == bvalue(t2);
    case LUA_TLIGHTUSERDATA: return pvalue(t1) == pvalue(t2);
    case LUA_TUSERDATA:
        if (uvalue(t1) == uvalue(t2)) return 1;
        tm = get_compTM(L, uvalue(t1)->metatable, uvalue(t2)->metatable, TM_EQ);
        break;
    case LUA_TTABLE:
        if (hvalue(t1) == hvalue(t2)) return 1;
        tm = get_compTM(L, hvalue(t1)->metatable, hvalue(t2)->metatable, TM_EQ);
        break;
    default: return gcvalue(t1) == gcvalue(t2);
    }
    if (tm == nullptr) return 0;
    TObject res, a = *t1, b = *t2, f = *tm;
    callTMres(L, &f, &a, &b, &res);
    return !l_isfalse(&res);
}

// ---------------------------------------------------------------------------
// Concatenation

static inline bool isstrnum(const TObject *o) { return ttisstring(o) || ttisnumber(o); }

// Joins the values ending at register last into one. Each round merges the run of strings and
// numbers at the top into its lowest slot, so total shrinks by n-1. Example: "a", t, "b" first
// calls __concat on (t, "b"), then joins "a" with that result. The buffer is shared global state,
// cleared on each round.
void luaV_concat(lua_State *L, int total, int last) {
    std::string &nums = G(L)->concatbuf; // number texts of one run, end to end
    do {
        StkId top = L->base + last + 1;
        int n = 2;
        // If either of the top two values is not a string or number, only those two are joined,
        // through __concat, or else ERR_CONCAT is raised.
        if (!isstrnum(top - 2) || !isstrnum(top - 1)) {
            if (!call_binTM(L, top - 2, top - 1, top - 2, TM_CONCAT)) luaG_runerror(L, ERR_CONCAT);
        } else {
            // as many strings and numbers as there are, in one piece: the
            // length first, then the bytes straight into the new string
            while (n < total && isstrnum(top - n - 1)) n++;
            nums.clear();
            // One byte per length is enough, because a number's text fits in the 48-byte buffer.
            uint8_t numlen[MAXSTACK + 1]; // operands are registers: fewer than MAXSTACK
            int numbers = 0;
            size_t len = 0;
            // First pass: measures the total length and formats each number once, keeping its text
            // and length for the second pass.
            for (int j = n; j > 0; j--) {
                const TObject *o = top - j;
                if (ttisstring(o)) {
                    len += tsvalue(o)->len;
                } else {
                    char num[48];
                    const size_t l = luaO_num2str(nvalue(o), num);
                    nums.append(num, l);
                    numlen[numbers++] = static_cast<uint8_t>(l);
                    len += l;
                }
            }
            // The string is allocated at its final length, written directly, and only then
            // interned.
            TString *ts = luaS_newbuilt(L, len);
            char *out = ts->str();
            const char *numtext = nums.data();
            numbers = 0;
            for (int j = n; j > 0; j--) {
                const TObject *o = top - j;
                if (ttisstring(o)) {
                    memcpy(out, svalue(o), tsvalue(o)->len);
                    out += tsvalue(o)->len;
                } else {
                    const size_t l = numlen[numbers++];
                    memcpy(out, numtext, l);
                    numtext += l;
                    out += l;
                }
            }
            setsvalue(top - n, luaS_internbuilt(L, ts));
        }
        // n values became one, so the count and the index of the last operand both fall by n-1.
        total -= n - 1;
        last -= n - 1;
    } while (total > 1);
}

// ---------------------------------------------------------------------------
// Tracing: stop flag, count and line hooks

static void traceexec(lua_State *L, const Instruction *pc) {
    CallInfo *ci = L->ci;
    // The stop flag is checked before any hook, so an abort request takes effect even with no
    // hooks set.
    if (G(L)->stop.load(std::memory_order_relaxed)) luaG_runerror(L, ERR_USERABORT);
    uint8_t mask = L->hookmask;
    // The count hook fires every basehookcount trace points and is then reloaded; a count of zero
    // or less disables it.
    if ((mask & LUA_MASKCOUNT) && L->basehookcount > 0) {
        if (--L->hookcount <= 0) {
            L->hookcount = L->basehookcount;
            luaD_callhook(L, LUA_HOOKCOUNT, -1);
        }
    }
    if (mask & LUA_MASKLINE) {
        const Proto *p = ci_lfunc(ci)->p;
        // The hook position is updated before the hook runs. The hook runs on entry to a frame (no
        // previous pc), on a jump back to or before the last hooked instruction, or on a change of
        // line.
        int newline = luaG_getline(p, static_cast<int>(pc - p->code));
        const Instruction *last = ci->hookpc;
        int lastline = ci->hookline;
        ci->hookpc = pc;
        ci->hookline = newline;
        // Behind a gate the hook runs wherever the open gate is seen (a jump,
        // a call, a return), whatever the line; it returns at once when shut.
        if (G(L)->hookgate || last == nullptr || pc <= last || newline != lastline) luaD_linehook(L, newline);
    }
}

// ---------------------------------------------------------------------------
// The interpreter

// Operands as byte offsets: the shift that extracts a field also scales it
// by the size of a value (one shift and one mask per operand, no multiply).
static_assert(sizeof(TObject) == 16, "operand scaling assumes 16-byte values");
// A sits in the top bits, so one shift extracts it and a second shift scales it to bytes.
static inline size_t offA(Instruction i) { return size_t(i >> POS_A) << 4; }
// Shifting by four less than the field position leaves the field multiplied by 16, and the mask
// drops the other bits. Example: B=3 gives byte offset 48, three values up from base.
static inline size_t offB(Instruction i) { return (i >> (POS_B - 4)) & (size_t(MAXARG_B) << 4); }
static inline size_t offC(Instruction i) { return (i >> (POS_C - 4)) & (size_t(MAXARG_C) << 4); }
static inline size_t offBx(Instruction i) { return (i >> (POS_Bx - 4)) & (size_t(MAXARG_Bx) << 4); }
static inline TObject *at(TObject *p, size_t off) {
    return reinterpret_cast<TObject *>(reinterpret_cast<char *>(p) + off);
}
// An RK field at or above MAXSTACK names constant field-MAXSTACK. In bytes that is any offset at
// or above this value.
constexpr size_t kOffK = size_t(MAXSTACK) << 4; // RK offsets from here name constants

#define RA(i) at(base, offA(i))
#define RB(i) at(base, offB(i))
#define RC(i) at(base, offC(i))
// Subtracting MAXSTACK values from k removes the bias that RK fields carry, so offset MAXSTACK*16
// lands on k[0].
#define RKB(i) (offB(i) >= kOffK ? at(k - MAXSTACK, offB(i)) : at(base, offB(i)))
#define RKC(i) (offC(i) >= kOffK ? at(k - MAXSTACK, offC(i)) : at(base, offC(i)))
#define KBx(i) at(k, offBx(i))
#define savepc() (ci->savedpc = pc)
// The trap word (hooks, stop flag, the hook's gate) is read into a local at
// every jump, frame entry and call-out: nothing loops or calls without seeing
// a change. The plain interpreter does not test it per instruction: while it
// is set, dispatch goes through a table whose every entry leads to the trace
// point.
// An open gate of a gated line hook counts as a trap reason (8).
// The plain interpreter only needs to know whether there is a reason; the
// trace point reads the reasons again.
static inline int readtrap(lua_State *L) {
    // Returns the trap bits, with 8 added while the hook's gate is open. The traced interpreter
    // tests this value for exactly 1.
    return L->trap.load(std::memory_order_relaxed) | (__atomic_load_n(L->gateword, __ATOMIC_RELAXED) != 0 ? 8 : 0);
}
static inline bool anytrap(lua_State *L) {
    // Only tells whether any reason is present, which is all the plain interpreter needs to choose
    // a dispatch table.
    return (L->trap.load(std::memory_order_relaxed) | __atomic_load_n(L->gateword, __ATOMIC_RELAXED)) != 0;
}
#define updatetrap()                                                                 \
    (Traced ? (void)(trap = readtrap(L), disp = disptab)                             \
            : (void)(disp = anytrap(L) ? traptab : disptab))
// The instruction at pc is a jump. This takes it, moving past the jump plus its offset, and
// rereads the trap word as every jump must.
#define dojumpnext() (pc += GETARG_JOFF(*pc) + 1, updatetrap())

// Untraced: the dispatch table does the trap check. Traced (the line hook
// alone): the line check inline, so that instructions on the same line cost
// little.
#define vmfetch()                                                                    \
    do {                                                                             \
        if constexpr (Traced) {                                                      \
            if (__builtin_expect(trap != 1 || li == nullptr, 0)) goto tracepoint;   \
            if (__builtin_expect(li[pc - code] != ci->hookline || pc <= ci->hookpc, 0)) \
                goto lineevent;                                                      \
            ci->hookpc = pc;                                                         \
        }                                                                            \
        i = *pc++;                                                                   \
        goto *disp[GET_OPCODE(i)];                                                   \
    } while (0)

// R(A) = rb op rc for numbers, else through the metamethods. ARITH decodes
// both operands; the internal forms name B as a register and C as a
// register (RR) or a constant (RK).
#define ARITHWITH(op, event, rbexpr, rcexpr)                                         \
    {                                                                                \
        StkId ra = RA(i);                                                            \
        const TObject *rb = (rbexpr), *rc = (rcexpr);                                \
        if (__builtin_expect(ttisnumber(rb) && ttisnumber(rc), 1)) {                 \
            setnvalue(ra, nvalue(rb) op nvalue(rc));                                 \
        } else {                                                                     \
            savepc();                                                                \
            luaV_arith(L, ra, rb, rc, event);                                        \
            updatetrap();                                                            \
        }                                                                            \
        vmfetch();                                                                   \
    }
// The public forms decode both operands as RK, register or constant.
#define ARITH(op, event) ARITHWITH(op, event, RKB(i), RKC(i))
#define ARITHX(op, event, rcexpr) ARITHWITH(op, event, RB(i), rcexpr)
// C always names a constant here, with the same MAXSTACK bias as RK fields.
#define KC(i) at(k - MAXSTACK, offC(i))
// R(A) = rb[rc]: `lookup` finds the slot when rb is a table; a nil slot
// takes the missing-field path (metatables, then error 1159).
#define TABLE_READ(lookup)                                                           \
    do {                                                                             \
        if (__builtin_expect(ttistable(rb), 1)) {                                    \
            const TObject *v = (lookup);                                             \
            if (__builtin_expect(!ttisnil(v), 1)) {                                  \
                setobj(ra, v);                                                       \
            } else {                                                                 \
                savepc();                                                            \
                TObject t = *rb;                                                     \
                getfield_missing(L, &t, rc, ra, true); updatetrap();                 \
            }                                                                        \
        } else {                                                                     \
            savepc();                                                                \
            luaV_gettable(L, rb, rc, ra); updatetrap();                              \
        }                                                                            \
        vmfetch();                                                                   \
    } while (0)

// The slot of key rc in h (the nil object when absent), with the array part
// and string keys first.
static inline const TObject *quickget(Table *h, const TObject *rc) {
    // Numeric keys try the array part first; luaH_arrayslot yields nullptr when the key is not
    // there. String keys go straight to the string lookup.
    if (ttisnumber(rc)) {
        if (const TObject *slot = luaH_arrayslot(h, nvalue(rc))) return slot;
        return luaH_get(h, rc);
    }
    if (ttisstring(rc)) return luaH_getstr(h, tsvalue(rc));
    return luaH_get(h, rc);
}
#define KB(i) at(k - MAXSTACK, offB(i))

// Every number pair goes through arith_op, so zero divisors, int32 conversions and shift rules
// apply. savepc comes first because arith_op may raise an error.
#define ARITHF(event)                                                                \
    {                                                                                \
        StkId ra = RA(i);                                                            \
        const TObject *rb = RKB(i), *rc = RKC(i);                                    \
        savepc();                                                                    \
        if (ttisnumber(rb) && ttisnumber(rc))                                        \
            setnvalue(ra, arith_op(L, event, nvalue(rb), nvalue(rc)));               \
        else {                                                                       \
            luaV_arith(L, ra, rb, rc, event);                                        \
            updatetrap();                                                            \
        }                                                                            \
        vmfetch();                                                                   \
    }

// Records the call instruction just taken (before pc) for lua_getcallinstr:
// two stores, the index is worked out only when asked for.
static inline void notecall(lua_State *L, const Instruction *pc, const Proto *p) {
    // Only the instruction pointer and the code base are stored; the index is their difference,
    // worked out on request.
    global_State *g = G(L);
    g->callpc = pc;
    g->callcode = p->code;
}

// A comparison: the next instruction (a jump) is taken when the result is
// A, else skipped. The internal forms name B as a register and C as a
// register (RR) or a constant (RK).
#define CONDJUMP(res)                                                                \
    {                                                                                \
        if ((res) != GETARG_A(i))                                                    \
            pc++;                                                                    \
        else                                                                         \
            dojumpnext();                                                            \
        vmfetch();                                                                   \
    }
// Values of different types are never equal here, with no metamethod consulted; numbers compare
// directly, and all else goes to luaV_equalval.
#define EQUALWITH(rbexpr, rcexpr)                                                    \
    {                                                                                \
        const TObject *rb = (rbexpr), *rc = (rcexpr);                                \
        int res;                                                                     \
        if (ttype(rb) != ttype(rc)) {                                                \
            res = 0;                                                                 \
        } else if (ttisnumber(rb)) {                                                 \
            res = nvalue(rb) == nvalue(rc);                                          \
        } else {                                                                     \
            savepc();                                                                \
            res = luaV_equalval(L, rb, rc);                                          \
            updatetrap();                                                            \
        }                                                                            \
        CONDJUMP(res)                                                                \
    }
// Only two plain numbers take the inline comparison. Strings, nil and metamethod cases go to the
// slow call, which may raise an error.
#define ORDERWITH(op, slowcall, rbexpr, rcexpr)                                      \
    {                                                                                \
        const TObject *rb = (rbexpr), *rc = (rcexpr);                                \
        int res;                                                                     \
        if (__builtin_expect(ttisnumber(rb) && ttisnumber(rc), 1)) {                 \
            res = nvalue(rb) op nvalue(rc);                                          \
        } else {                                                                     \
            savepc();                                                                \
            res = (slowcall);                                                        \
            updatetrap();                                                            \
        }                                                                            \
        CONDJUMP(res)                                                                \
    }

// The gosub stack lives in the global state and is bounded; overflow raises ERR_INTERNAL. Each
// entry records the resume position, the owning function and the frame level, all checked by
// RETURN.
static void gosubpush(lua_State *L, const Instruction *pos, const Proto *owner, int level) {
    global_State *g = G(L);
    if (g->ngosub >= LUAI_GOSUBSIZE) luaG_runerror(L, ERR_INTERNAL);
    g->gosub[g->ngosub++] = GosubEntry{pos, owner, level};
}

// Gosub entries belong to the frame that pushed them: they go when it
// returns or is replaced by a tail call, so that no later frame (another
// chunk's code at the same address and level) can return through them.
static inline void gosubdrop(lua_State *L, const CallInfo *ci) {
    // Entries are popped from the top while they belong to this frame's level or a deeper one.
    global_State *g = G(L);
    if (__builtin_expect(g->ngosub == 0, 1)) return;
    const int level = ci_level(L, ci);
    while (g->ngosub > 0 && g->gosub[g->ngosub - 1].level >= level) g->ngosub--;
}

namespace {

// The two outcomes of execute, read by luaV_execute.
enum { VM_DONE, VM_SWITCH };

// Runs until the fresh frame returns (VM_DONE), or until the trap word asks
// for the other variant (VM_SWITCH, with the position saved in the frame).
template <bool Traced>
int execute(lua_State *L) {
    // Indexed by opcode, so the order must follow the opcode numbering. The second L_CALL and
    // L_TAILCALL entries serve the OP_CALLC and OP_TAILCALLC forms, which the handlers tell apart
    // by GET_OPCODE.
    static const void *const disptab[64] = {
        &&L_MOVE, &&L_LOADK, &&L_LOADBOOL, &&L_LOADNIL, &&L_GETUPVAL, &&L_GETGLOBAL, &&L_GETTABLE,
        &&L_SETGLOBAL, &&L_SETUPVAL, &&L_SETTABLE, &&L_NEWTABLE, &&L_ADD, &&L_SUB, &&L_MUL, &&L_DIV,
        &&L_IDIV, &&L_MOD, &&L_SHL, &&L_SHR, &&L_BOR, &&L_BAND, &&L_BXOR, &&L_POW, &&L_UNM, &&L_NOT,
        &&L_BNOT, &&L_CONCAT, &&L_JMP, &&L_EQ, &&L_LT, &&L_LE, &&L_TEST, &&L_CALL, &&L_TAILCALL,
        &&L_RETURN, &&L_FORLOOP, &&L_TFORLOOP, &&L_TFORPREP, &&L_SETLIST, &&L_SETLISTO, &&L_CLOSE,
        &&L_CLOSURE, &&L_SELF, &&L_CALL, &&L_TAILCALL,
        // internal opcodes (written by the loader)
        &&L_ADD_RR, &&L_ADD_RK, &&L_SUB_RR, &&L_SUB_RK, &&L_MUL_RR, &&L_MUL_RK, &&L_GETFIELD,
        &&L_SETFIELD, &&L_SELFK, &&L_GETINDEX, &&L_SETINDEX, &&L_EQ_RR, &&L_EQ_RK, &&L_LT_RR, &&L_LT_RK,
        &&L_LE_RR, &&L_LE_RK, &&L_RETURNN, &&L_NOP};
    // The table ends with OPX_NOP at index 63, and the assert ties that to the opcode enumeration.
    static_assert(OPX_FIRST_FREE == 63 && OPX_NOP == 63, "dispatch table and internal opcodes disagree");
#define T8 &&L_TRAP, &&L_TRAP, &&L_TRAP, &&L_TRAP, &&L_TRAP, &&L_TRAP, &&L_TRAP, &&L_TRAP
    // Every opcode leads to L_TRAP, so while this table is active the next fetch always reaches
    // the trace point.
    static const void *const traptab[64] = {T8, T8, T8, T8, T8, T8, T8, T8};
#undef T8
    const void *const *disp;
    CallInfo *ci;
    LClosure *cl;
    TObject *k;
    StkId base;
    const Instruction *pc;
    Instruction i;
    StkId ra;
    int status;
    int trap = 0; // the reasons (traced; the plain interpreter reads them at the trace point)
    // Set by SELF and SELFK before both jump to the shared code at doself.
    TObject *selfkey; // SELF's key, for the part both forms share
    const int *li = nullptr;            // line info of the running function (traced)
    const Instruction *code = nullptr;  // and its code
    (void)&&lineevent; // reached only when traced

newframe:
    // Reloads every cached piece of frame state from L->ci. This is reached on entry, after
    // luaD_precall pushes a script frame, and after a return into a script caller.
    ci = L->ci;
    cl = ci_lfunc(ci);
    k = cl->p->k;
    base = ci->base;
    pc = ci->savedpc;
    if constexpr (Traced) {
        li = cl->p->lineinfo;
        code = cl->p->code;
    }
    updatetrap();
    vmfetch();

// The traced variant gives up when no reason is left. The plain one hands over when the line hook
// is the only reason, since the traced variant checks lines inline. Either way pc is saved so the
// other variant resumes at the same instruction.
tracepoint:
    // hooks or the stop flag, out of the way of the plain dispatch
    if constexpr (Traced) {
        if (trap == 0) {
            ci->savedpc = pc;
            return VM_SWITCH;
        }
    } else {
        trap = readtrap(L);
        if (trap == 1 && cl->p->lineinfo) {
            ci->savedpc = pc;
            return VM_SWITCH;
        }
    }
    // The saved pc points past the instruction about to run, as savepc() does in the handlers, so
    // errors raised by traceexec report this instruction.
    ci->savedpc = pc + 1;
    traceexec(L, pc);
    updatetrap();
    i = *pc++;
    // Dispatch uses the plain table even when untraced, so the instruction runs once instead of
    // returning to L_TRAP.
    goto *disptab[GET_OPCODE(i)];

L_TRAP:
    // dispatched through the trap table: back to the instruction just taken
    pc--;
    goto tracepoint;

lineevent: {
    // a new line, or a jump backwards: the line hook runs
    int newline = li[pc - code];
    ci->hookline = newline;
    ci->hookpc = pc;
    ci->savedpc = pc + 1;
    lua_Hook hook = L->hook;
    if (hook && L->allowhook && L->stack_last - L->top > LUA_MINSTACK) {
        StkId top = L->top;
        lua_Debug &ar = L->hookar;
        ar.event = LUA_HOOKLINE;
        ar.currentline = newline;
        ar.i_ci = ci_level(L, ci);
        L->allowhook = 0;
        int hcode = 0;
        int stop = (*hook)(L, &ar, &hcode);
        L->allowhook = 1;
        L->top = top;
        const volatile unsigned int *abortflag = G(L)->abortflag;
        // A nonzero hook code is raised as it is. A stop request, or a set abort flag, raises
        // ERR_USERABORT.
        if (__builtin_expect(hcode != 0 || stop != 0 || (abortflag && __atomic_load_n(abortflag, __ATOMIC_RELAXED)), 0))
            luaG_runerror(L, hcode != 0 ? hcode : ERR_USERABORT);
    } else {
        luaD_linehook(L, newline); // no hook now, or no stack left: the general path
    }
    updatetrap();
    i = *pc++;
    goto *disptab[GET_OPCODE(i)];
}

L_NOP:
    vmfetch();

L_MOVE:
    // Register to register copy.
    setobj(RA(i), RB(i));
    vmfetch();

L_LOADK:
    setobj(RA(i), KBx(i));
    vmfetch();

L_LOADBOOL:
    // The value is stored as the number B, not as a boolean. A nonzero C skips the next
    // instruction.
    setnvalue(RA(i), GETARG_B(i));
    if (GETARG_C(i)) pc++;
    vmfetch();

L_LOADNIL: {
    StkId rb = RB(i);
    ra = RA(i);
    // The do/while clears at least R(B), then each register down to R(A).
    do {
        setnilvalue(rb--);
    } while (rb >= ra);
    vmfetch();
}

L_GETUPVAL:
    setobj(RA(i), (&cl->upvals[0])[GETARG_B(i)]->v);
    vmfetch();

L_GETGLOBAL: {
    TObject *rb = KBx(i);
    // Globals are looked up raw in the closure's environment by their constant name. A miss goes
    // through luaV_gettable on the environment, so its __index applies, and with no handler the
    // result is nil.
    const TObject *v = luaH_getstr(cl->env, tsvalue(rb));
    if (!ttisnil(v)) {
        setobj(RA(i), v);
    } else {
        savepc();
        TObject g;
        sethvalue(&g, cl->env);
        luaV_gettable(L, &g, rb, RA(i)); updatetrap();
    }
    vmfetch();
}

L_GETTABLE: {
    StkId rb = RB(i);
    TObject *rc = RKC(i);
    ra = RA(i);
    // The key is RK: a register or a constant.
    TABLE_READ(quickget(hvalue(rb), rc));
}

L_GETINDEX: {
    // GETTABLE with the key in a register: array slots first
    StkId rb = RB(i);
    TObject *rc = RC(i);
    ra = RA(i);
    if (__builtin_expect(ttistable(rb) && ttisnumber(rc), 1)) {
        const Table *h = hvalue(rb);
        // The key becomes an array index, and a hit requires the index to be in the array part and
        // the slot to be non-nil. Anything else goes through TABLE_READ, which looks the key up
        // again.
        const unsigned index = luaH_arrayindex(h, nvalue(rc));
        if (__builtin_expect(luaH_inarray(h, index) && !ttisnil(&h->array[index]), 1)) {
            setobj(ra, &h->array[index]);
            vmfetch();
        }
    }
    TABLE_READ(quickget(hvalue(rb), rc));
}

L_SETGLOBAL: {
    // Global writes always take luaV_settable, so a __newindex on the environment is honoured.
    savepc();
    TObject g;
    sethvalue(&g, cl->env);
    luaV_settable(L, &g, KBx(i), RA(i)); updatetrap();
    vmfetch();
}

L_SETUPVAL: {
    UpVal *uv = (&cl->upvals[0])[GETARG_B(i)];
    setobj(uv->v, RA(i));
    vmfetch();
}

L_SETTABLE:
settable: {
    ra = RA(i);
    TObject *rb = RKB(i);
    TObject *rc = RKC(i);
    // The string-key fast path only overwrites a present, non-nil value; a new key or a nil slot
    // goes to luaV_settable.
    if (ttistable(ra) && ttisstring(rb)) {
        TObject *slot = const_cast<TObject *>(luaH_getstr(hvalue(ra), tsvalue(rb)));
        if (!ttisnil(slot)) {
            setobj(slot, rc);
            vmfetch();
        }
    } else if (ttistable(ra) && ttisnumber(rb)) {
        Table *h = hvalue(ra);
        TObject *slot = luaH_arrayslot(h, nvalue(rb));
        // A nil array slot may be filled directly only when the table has no metatable, since
        // otherwise __newindex must be consulted.
        if (slot && (!ttisnil(slot) || h->metatable == nullptr)) {
            setobj(slot, rc);
            vmfetch();
        }
    }
    savepc();
    luaV_settable(L, ra, rb, rc); updatetrap();
    vmfetch();
}

L_SETINDEX: {
    // SETTABLE with the key in a register: array slots first
    ra = RA(i);
    TObject *rb = RB(i);
    TObject *rc = RKC(i);
    if (__builtin_expect(ttistable(ra) && ttisnumber(rb), 1)) {
        Table *h = hvalue(ra);
        const unsigned index = luaH_arrayindex(h, nvalue(rb));
        // A miss goes to settable, which decodes B again with RKB. For a register below MAXSTACK
        // that is the same slot.
        if (__builtin_expect(luaH_inarray(h, index) && (!ttisnil(&h->array[index]) || h->metatable == nullptr), 1)) {
            setobj(&h->array[index], rc);
            vmfetch();
        }
    }
    goto settable;
}

L_GETFIELD: {
    // GETTABLE with a constant string key
    StkId rb = RB(i);
    TObject *rc = KC(i);
    ra = RA(i);
    // C must be a string constant; tsvalue reads it without a check.
    TABLE_READ(luaH_getstr(hvalue(rb), tsvalue(rc)));
}

L_SETFIELD: {
    // SETTABLE with a constant string key
    ra = RA(i);
    TObject *rb = KB(i);
    TObject *rc = RKC(i);
    if (__builtin_expect(ttistable(ra), 1)) {
        // Only an existing non-nil field is overwritten inline; a new field takes luaV_settable.
        TObject *slot = const_cast<TObject *>(luaH_getstr(hvalue(ra), tsvalue(rb)));
        if (__builtin_expect(!ttisnil(slot), 1)) {
            setobj(slot, rc);
            vmfetch();
        }
    }
    savepc();
    luaV_settable(L, ra, rb, rc); updatetrap();
    vmfetch();
}

L_NEWTABLE: {
    // B packs the array size as a 3-bit mantissa and an exponent. Example: B=0x1B has mantissa 3
    // and exponent 3, giving 3<<3 = 24 slots. C is passed on as the hash-part size.
    int b = GETARG_B(i);
    savepc();
    // The limit applies to the size the byte encodes, not to its exponent.
    const uint64_t size = uint64_t(b & 7) << (b >> 3);
    if (size > (uint64_t{1} << 24)) luaG_runerror(L, ERR_TABLEOVERFLOW);
    sethvalue(RA(i), luaH_new(L, int(size), GETARG_C(i)));
    luaC_checkGC(L); updatetrap();
    vmfetch();
}

// Addition, subtraction and multiplication of plain numbers are done inline; every other operator
// goes through arith_op.
L_ADD: ARITH(+, TM_ADD)
L_SUB: ARITH(-, TM_SUB)
L_MUL: ARITH(*, TM_MUL)
L_ADD_RR: ARITHX(+, TM_ADD, RC(i))
L_ADD_RK: ARITHX(+, TM_ADD, KC(i))
L_SUB_RR: ARITHX(-, TM_SUB, RC(i))
L_SUB_RK: ARITHX(-, TM_SUB, KC(i))
L_MUL_RR: ARITHX(*, TM_MUL, RC(i))
L_MUL_RK: ARITHX(*, TM_MUL, KC(i))
L_DIV: ARITHF(TM_DIV)
L_IDIV: ARITHF(TM_DIVINT)
L_MOD: ARITHF(TM_MOD)
L_SHL: ARITHF(TM_LSH)
L_SHR: ARITHF(TM_RSH)
L_BOR: ARITHF(TM_OR)
L_BAND: ARITHF(TM_AND)
L_BXOR: ARITHF(TM_XOR)
L_POW: ARITHF(TM_POW)

L_UNM: {
    // Plain numbers are negated inline. Strings and metamethods go to unary_op.
    StkId rb = RB(i);
    if (ttisnumber(rb)) {
        setnvalue(RA(i), -nvalue(rb));
    } else {
        savepc();
        unary_op(L, RA(i), rb, TM_UNM); updatetrap();
    }
    vmfetch();
}

L_NOT:
    // The result is the number 1 for nil or false and 0 otherwise, not a boolean.
    setnvalue(RA(i), l_isfalse(RB(i)) ? 1 : 0);
    vmfetch();

L_BNOT: {
    StkId rb = RB(i);
    if (ttisnumber(rb)) {
        // Bitwise not on the uint32 form: ~5 gives 4294967290.
        setnvalue(RA(i), static_cast<lua_Number>(~luaV_touint32(nvalue(rb))));
    } else {
        savepc();
        unary_op(L, RA(i), rb, TM_NOT); updatetrap();
    }
    vmfetch();
}

L_CONCAT: {
    int b = GETARG_B(i);
    int c = GETARG_C(i);
    savepc();
    // Joins R(B) through R(C). The result lands in R(B) and is then copied to R(A).
    luaV_concat(L, c - b + 1, c); updatetrap();
    setobj(RA(i), base + b);
    luaC_checkGC(L); updatetrap();
    vmfetch();
}

L_JMP:
    // A gosub jump records the instruction after the jump, with this function and frame level, as
    // the place RETURN resumes.
    if (GETARG_JMODE(i) == JMP_GOSUB) {
        savepc();
        gosubpush(L, pc, cl->p, ci_level(L, ci));
    }
    pc += GETARG_JOFF(i);
    updatetrap();
    vmfetch();

L_EQ: EQUALWITH(RKB(i), RKC(i))
L_EQ_RR: EQUALWITH(RB(i), RC(i))
L_EQ_RK: EQUALWITH(RB(i), KC(i))
L_LT: ORDERWITH(<, luaV_lessthan(L, rb, rc, 1), RKB(i), RKC(i))
L_LT_RR: ORDERWITH(<, luaV_lessthan(L, rb, rc, 1), RB(i), RC(i))
L_LT_RK: ORDERWITH(<, luaV_lessthan(L, rb, rc, 1), RB(i), KC(i))
L_LE: ORDERWITH(<=, luaV_lessequal(L, rb, rc), RKB(i), RKC(i))
L_LE_RR: ORDERWITH(<=, luaV_lessequal(L, rb, rc), RB(i), RC(i))
L_LE_RK: ORDERWITH(<=, luaV_lessequal(L, rb, rc), RB(i), KC(i))

L_TEST: {
    // The following instruction is a jump. When R(B)'s falseness equals C, the jump is skipped.
    // Otherwise R(B) is copied to R(A) and the jump is taken.
    StkId rb = RB(i);
    if (static_cast<int>(l_isfalse(rb)) == GETARG_C(i)) {
        pc++;
    } else {
        setobj(RA(i), rb);
        dojumpnext();
    }
    vmfetch();
}

L_CALL: {
    ra = RA(i);
    // B-1 arguments follow R(A).
    const int b = GETARG_B(i);
    savepc();
    // B=0 takes the arguments up to the top an open call left; one that
    // returned nothing may leave it below the called register.
    StkId argend = ra + b;
    if (b == 0) {
        argend = L->top;
        // With B=0, a top at or below R(A) means there is not even a function to call, so the
        // bytecode is rejected.
        if (argend <= ra) luaG_runerror(L, ERR_BADBYTECODE);
    }
    notecall(L, pc, cl->p);
    if (__builtin_expect(ttisfunction(ra) && !clvalue(ra)->isC, 1)) {
        // A script function: its frame is set up here, and the interpreter
        // goes on in it (no C recursion). The frame is written once, the
        // registers above the parameters it was given are nil.
        LClosure *ncl = static_cast<LClosure *>(clvalue(ra));
        Proto *p = ncl->p;
        StkId nbase = ra + 1;
        // The inline call needs a fixed-argument function, a free CallInfo, room for its registers
        // plus two, and no call hook. Otherwise luaD_precall does the general work.
        if (__builtin_expect(!p->is_vararg && ci + 1 < L->end_ci && L->stack_last - nbase > p->maxstacksize + 2 &&
                                 !(L->hookmask & LUA_MASKCALL), 1)) {
            StkId ntop = nbase + p->maxstacksize;
            StkId fill = nbase + p->numparams;
            // Registers from the first missing parameter up are set to nil, and so are arguments
            // past the parameter count. Example: two parameters and three arguments clear the
            // third argument and everything above it.
            if (argend < fill) fill = argend;
            CallInfo *nci = ci + 1;
            nci->func = ra;
            nci->base = nbase;
            nci->top = ntop;
            nci->savedpc = p->code;
            nci->hookpc = nullptr;
            // No previous hook position, and a line no code has, so the traced fetch treats the
            // first instruction as a new line.
            nci->hookline = INT_MIN;
            nci->nresults = GETARG_C(i) - 1;
            nci->tailcalls = 0;
            nci->flags = CIST_LUA;
            for (; fill < ntop; fill++) setnilvalue(fill);
            L->ci = ci = nci;
            L->base = base = nbase;
            L->top = ntop;
            cl = ncl;
            k = p->k;
            pc = p->code;
            if constexpr (Traced) {
                li = p->lineinfo;
                code = p->code;
            }
            vmfetch();
        }
    } else if (!ttisfunction(ra) && !ttisfunction(luaT_gettmbyobj(L, ra, TM_CALL))) {
        SetErrorDetail(nameOfRegister(L, ra));
        luaG_runerror(L, ERR_FUNCDECLA);
    }
    L->top = argend;
    const int nresults = GETARG_C(i) - 1;
    // A nonzero return means luaD_precall pushed a script frame, which newframe loads. Otherwise a
    // C function has already run, and status tells whether it asked for a gosub.
    if (luaD_precall(L, ra, nresults, GET_OPCODE(i) == OP_CALLC, &status)) goto newframe;
    updatetrap();
    if (status) goto gosubrequest;
    // A fixed result count restores the frame's top. With LUA_MULTRET the top is left just past
    // the results, for the next open instruction.
    if (nresults >= 0) L->top = ci->top;
    vmfetch();
}

gosubrequest: {
    // A command asked for a gosub: push the return position (-1: after
    // the call, -2: the instruction before it) and jump by the offset word,
    // both checked against this function's code.
    const Proto *p = cl->p;
    // pc is already past the call, so the call's index is one less. Example: a call at index 10
    // with offset 5 jumps to 16 and records 11 for status -1, or 9 otherwise.
    int64_t callidx = static_cast<int64_t>(pc - p->code) - 1;
    int64_t retidx = status == -1 ? callidx + 1 : callidx - 1;
    int64_t target = callidx + 1 + static_cast<int64_t>(G(L)->jumpoffset);
    L->top = ci->top;
    // A return position or target outside this function's code raises ERR_FUNCJMP before anything
    // is pushed.
    if (retidx < 0 || retidx >= p->sizecode || target < 0 || target >= p->sizecode) luaG_runerror(L, ERR_FUNCJMP);
    gosubpush(L, p->code + retidx, p, ci_level(L, ci));
    pc = p->code + target;
    vmfetch();
}

L_TAILCALL: {
    ra = RA(i);
    int b = GETARG_B(i);
    // With B=0 the arguments run up to the top an open call left.
    if (b != 0) L->top = ra + b;
    savepc();
    // B=0 takes the arguments up to the top an open call left; one that
    // returned nothing may leave it below the called register.
    if (b == 0 && L->top <= ra) luaG_runerror(L, ERR_BADBYTECODE);
    notecall(L, pc, cl->p);
    if (!ttisfunction(ra) && !ttisfunction(luaT_gettmbyobj(L, ra, TM_CALL))) {
        SetErrorDetail(nameOfRegister(L, ra));
        luaG_runerror(L, ERR_FUNCDECLA);
    }
    // When the callee is a script function, its frame takes over the caller's slot. The caller's
    // open upvalues are closed before its registers are overwritten. The function and arguments
    // are moved down, and the caller's CallInfo is rebuilt with the callee's offsets. CIST_FRESH
    // is kept, so a return still stops where the caller would have.
    if (luaD_precall(L, ra, LUA_MULTRET, GET_OPCODE(i) == OP_TAILCALLC, &status)) {
        // the callee's frame replaces the current one
        CallInfo *nci = L->ci;
        CallInfo *oci = nci - 1;
        if (luaF_anyopen(L, oci->base)) luaF_close(L, oci->base);
        StkId ofunc = oci->func, nfunc = nci->func;
        int aux;
        for (aux = 0; nfunc + aux < L->top; aux++) setobj(ofunc + aux, nfunc + aux);
        oci->base = ofunc + (nci->base - nfunc);
        oci->top = oci->base + (nci->top - nci->base);
        L->top = oci->top;
        oci->savedpc = nci->savedpc;
        oci->hookpc = nullptr;
        oci->hookline = INT_MIN;
        oci->tailcalls++;
        oci->flags = CIST_LUA | CIST_TAIL | (oci->flags & CIST_FRESH);
        // The gosub entries of the replaced frame go with it.
        gosubdrop(L, oci);
        L->ci = oci;
        L->base = oci->base;
        goto newframe;
    }
    // A C function ran to completion here; unless it asked for a gosub, its results, ending at
    // L->top, are returned from this frame.
    updatetrap();
    if (status) goto gosubrequest;
    // a command: return its results
    goto doreturn;
}

L_RETURN: {
    ra = RA(i);
    // C=1 marks a gosub return. The top entry must have been pushed by this function at this frame
    // level, or ERR_RETWOGOSUB is raised. The entry is popped and execution resumes at its saved
    // position.
    if (GETARG_C(i) == 1) {
        global_State *g = G(L);
        savepc();
        if (g->ngosub == 0) luaG_runerror(L, ERR_RETWOGOSUB);
        const GosubEntry &e = g->gosub[g->ngosub - 1];
        if (e.owner != cl->p || e.level != ci_level(L, ci)) luaG_runerror(L, ERR_RETWOGOSUB);
        g->ngosub--;
        pc = e.pc;
        vmfetch();
    }
    int b = GETARG_B(i);
    // B-1 values are returned. With B=0 the top an open call left marks the end.
    if (b != 0) L->top = ra + b - 1;
    goto doreturn;
}

L_RETURNN: {
    // a fixed count of values to a script function that wants a fixed
    // count: straight back into it
    ra = RA(i);
    // Upvalues are closed and this frame's gosub entries are dropped before results are written
    // over its slots.
    if (luaF_anyopen(L, base)) luaF_close(L, base);
    gosubdrop(L, ci);
    const int wanted = ci->nresults;
    // A frame entered from C, or a return hook, needs the general path.
    if (__builtin_expect((ci->flags & CIST_FRESH) || (L->hookmask & LUA_MASKRET), 0)) {
        L->top = ra + GETARG_B(i) - 1;
        goto doreturn;
    }
    StkId res = ci->func;
    if (__builtin_expect(wanted == 1 && GETARG_B(i) == 2, 1)) {
        setobj(res, ra); // the common case: one value, one wanted
    } else if (wanted >= 0) {
        const int n = GETARG_B(i) - 1;
        // Missing values are padded with nil. Example: two wanted, one given stores that value and
        // then nil.
        for (int j = 0; j < wanted; j++) {
            if (j < n) setobj(res + j, ra + j);
            else setnilvalue(res + j);
        }
    } else {
        L->top = ra + GETARG_B(i) - 1;
        goto doreturn;
    }
    // The caller's saved pc already points past its call, so execution resumes right after the
    // call.
    L->ci = --ci;
    L->base = base = ci->base;
    L->top = ci->top;
    cl = ci_lfunc(ci);
    k = cl->p->k;
    pc = ci->savedpc;
    if constexpr (Traced) {
        li = cl->p->lineinfo;
        code = cl->p->code;
    }
    updatetrap();
    vmfetch();
}

doreturn: {
    if (luaF_anyopen(L, base)) luaF_close(L, base);
    gosubdrop(L, ci);
    // The return hook runs after upvalues are closed and before results move.
    if (L->hookmask & LUA_MASKRET) {
        savepc();
        luaD_callhook(L, LUA_HOOKRET, -1);
    }
    int fresh = ci->flags & CIST_FRESH;
    int wanted = ci->nresults;
    StkId res = ci->func;
    L->ci = ci - 1;
    L->base = L->ci->base;
    // A script caller that wants nothing gets no copies, and its top is restored.
    if (wanted == 0 && !fresh) {
        // a call for its effect, from a script function
        L->top = L->ci->top;
        goto newframe;
    }
    if (wanted == 1) {
        // the common case: one value wanted
        if (ra < L->top) setobj(res, ra);
        else setnilvalue(res);
        // A frame entered from C ends the run: L->top marks the single result for the C caller.
        if (fresh) {
            L->top = res + 1;
            return VM_DONE;
        }
        L->top = L->ci->top;
        goto newframe;
    }
    if (wanted == LUA_MULTRET) {
        // With LUA_MULTRET every value from R(A) up to the top is moved down to the function's
        // slot, and the top marks the last one for the caller.
        for (StkId src = ra; src < L->top;) setobj(res++, src++);
        L->top = res;
    } else {
        int avail = static_cast<int>(L->top - ra);
        int j = 0;
        // A fixed count copies what is there and pads the rest with nil.
        for (; j < wanted && j < avail; j++) setobj(res + j, ra + j);
        for (; j < wanted; j++) setnilvalue(res + j);
        L->top = res + wanted;
    }
    if (fresh) return VM_DONE;
    if (wanted != LUA_MULTRET) L->top = L->ci->top;
    goto newframe;
}

L_FORLOOP: {
    ra = RA(i);
    // R(A) holds the index, R(A+1) the limit and R(A+2) the step. Example: index 1, limit 3, step
    // 1 gives 2, which is within the limit, so the loop jumps back with 2 stored.
    if (__builtin_expect(ttisnumber(ra) && ttisnumber(ra + 1) && ttisnumber(ra + 2), 1)) {
        const lua_Number step = nvalue(ra + 2);
        const lua_Number idx = nvalue(ra) + step;
        const lua_Number limit = nvalue(ra + 1);
        // one branch per direction, no truth value in between
        if (__builtin_expect(step > 0, 1)) {
            if (__builtin_expect(idx <= limit, 1)) goto forloop_again;
        } else if (idx >= limit) {
            goto forloop_again;
        }
        vmfetch();
    forloop_again:
        pc += GETARG_sBx(i);
        // Only the value is written, since the type tag is already number.
        ra->value.n = idx; // still a number
        updatetrap();
        vmfetch();
    }
    savepc();
    TObject t1, t2;
    const TObject *plimit = luaV_tonumber(ra + 1, &t1);
    const TObject *pstep = luaV_tonumber(ra + 2, &t2);
    // The index must already be a number, while the limit and step may be numeric strings. These
    // are converted in place once, so later rounds take the fast path.
    if (!ttisnumber(ra) || !plimit || !pstep) luaG_runerror(L, ERR_VALUEEXPECTED);
    setnvalue(ra + 1, nvalue(plimit));
    setnvalue(ra + 2, nvalue(pstep));
    lua_Number step = nvalue(ra + 2);
    lua_Number idx = nvalue(ra) + step;
    if (step > 0 ? idx <= nvalue(ra + 1) : idx >= nvalue(ra + 1)) {
        pc += GETARG_sBx(i);
        setnvalue(ra, idx);
        updatetrap();
    }
    vmfetch();
}

L_TFORLOOP: {
    ra = RA(i);
    // C+1 loop variables. The generator, state and control value are copied above them and called
    // for nvar results. Example: C=1 gives two variables, with the call placed at R(A+4).
    int nvar = GETARG_C(i) + 1;
    StkId cb = ra + nvar + 2;
    setobj(cb, ra);
    setobj(cb + 1, ra + 1);
    setobj(cb + 2, ra + 2);
    L->top = cb + 3;
    savepc();
    luaD_call(L, cb, nvar); updatetrap();
    L->top = ci->top;
    StkId dst = ra + 2;
    cb = dst + nvar;
    // Results are copied down into R(A+2) onward. The control value, at R(A+2), is refreshed from
    // the first result.
    do {
        nvar--;
        setobj(dst + nvar, cb + nvar);
    } while (nvar > 0);
    // A nil first result ends the loop by skipping the following jump; otherwise the jump is taken
    // back to the body.
    if (ttisnil(dst))
        pc++;
    else
        dojumpnext();
    vmfetch();
}

L_TFORPREP: {
    ra = RA(i);
    // A table in R(A) becomes the state. The generator is the environment's "next", looked up raw,
    // which is nil when absent.
    if (ttistable(ra)) {
        setobj(ra + 1, ra);
        savepc();
        setobj(ra, luaH_getstr(cl->env, luaS_new(L, "next")));
    }
    pc += GETARG_sBx(i);
    vmfetch();
}

L_SETLIST:
L_SETLISTO: {
    ra = RA(i);
    savepc();
    if (!ttistable(ra)) luaG_runerror(L, ERR_BADBYTECODE);
    Table *h = hvalue(ra);
    int bc = GETARG_Bx(i);
    int n;
    if (GET_OPCODE(i) == OP_SETLIST) {
        // The low bits of Bx give the count minus one within a flush block, and the high bits give
        // the block base. Example: with a flush size of 32, Bx=35 stores R(A+1) through R(A+4) at
        // keys 33 to 36.
        n = (bc & (LFIELDS_PER_FLUSH - 1)) + 1;
    } else {
        // SETLISTO takes its count from the top an open call left, then restores the frame's top.
        n = static_cast<int>(L->top - ra) - 1;
        L->top = ci->top;
    }
    bc &= ~(LFIELDS_PER_FLUSH - 1);
    for (; n > 0; n--) setobj(luaH_setnum(L, h, bc + n), ra + n);
    vmfetch();
}

L_CLOSE:
    luaF_close(L, RA(i));
    vmfetch();

L_CLOSURE: {
    Proto *p = cl->p->p[GETARG_Bx(i)];
    int nup = p->nups;
    savepc();
    LClosure *ncl = luaF_newLclosure(L, nup, cl->env);
    ncl->p = p;
    // Each upvalue is described by a pseudo-instruction after CLOSURE. GETUPVAL shares one of the
    // enclosing closure's upvalues; any other form binds local register B. pc steps over them.
    for (int j = 0; j < nup; j++, pc++) {
        if (GET_OPCODE(*pc) == OP_GETUPVAL)
            (&ncl->upvals[0])[j] = (&cl->upvals[0])[GETARG_B(*pc)];
        else
            (&ncl->upvals[0])[j] = luaF_findupval(L, base + GETARG_B(*pc));
    }
    setclvalue(RA(i), ncl);
    // pc is saved again, now past the pseudo-instructions, before a collection may run.
    savepc();
    luaC_checkGC(L); updatetrap();
    vmfetch();
}

L_SELFK:
    // SELF with a constant (string) key
    selfkey = KC(i);
    goto doself;

L_SELF:
    selfkey = RKC(i);
    // SELF with a key that is not a string is rejected as bad bytecode.
    if (!ttisstring(selfkey)) {
        savepc();
        luaG_runerror(L, ERR_BADBYTECODE);
    }
doself: {
    StkId rb = RB(i);
    TObject *rc = selfkey;
    ra = RA(i);
    // R(A+1) = the object first (A may name the object's own register);
    // the table is read from the copy kept in locals
    const Value objv = rb->value;
    const int objtt = rb->tt;
    ra[1].value = objv;
    ra[1].tt = objtt;
    if (__builtin_expect(objtt == LUA_TTABLE, 1)) {
        const TObject *v = luaH_getstr(static_cast<Table *>(objv.gc), tsvalue(rc));
        if (__builtin_expect(!ttisnil(v), 1)) {
            setobj(ra, v);
            vmfetch();
        }
    }
    savepc();
    TObject obj;
    obj.value = objv;
    obj.tt = objtt;
    // A table miss with no handler gives nil rather than an error. A non-table goes through
    // luaV_gettable, which raises an error when it has no __index.
    if (objtt == LUA_TTABLE)
        getfield_missing(L, &obj, rc, ra, false);
    else
        luaV_gettable(L, &obj, rc, ra);
    updatetrap();
    vmfetch();
}
}

} // namespace

void luaV_execute(lua_State *L) {
    // Starts in the traced variant when the line hook is the only trap reason. Each VM_SWITCH
    // flips the variant, which resumes from the pc saved in the frame.
    bool traced = L->trap.load(std::memory_order_relaxed) == 1;
    for (;;) {
        int r = traced ? execute<true>(L) : execute<false>(L);
        if (r == VM_DONE) return;
        traced = !traced;
    }
}
