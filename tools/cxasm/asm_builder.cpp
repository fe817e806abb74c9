// Test assembler: prototype builder and chunk output.
#include "tools/cxasm/asm_builder.h"

#include <stdexcept>

namespace cxasm {

// An empty source makes build use the parent's source, or "=asm" for the main function.
FunctionBuilder::FunctionBuilder(std::string source) : source_(std::move(source)) {}

FunctionBuilder &FunctionBuilder::source(const std::string &name) {
    source_ = name;
    return *this;
}
FunctionBuilder &FunctionBuilder::params(int n) {
    params_ = n;
    // Parameters occupy registers 0..n-1, and vararg reserves one more. params(3) with vararg
    // touches register 3, so maxreg becomes 4; params(0) without vararg touches -1, which is
    // ignored.
    touch(n - 1 + (vararg_ ? 1 : 0));
    return *this;
}
FunctionBuilder &FunctionBuilder::vararg(bool on) {
    vararg_ = on;
    // Reaches the same maxreg as params does, whichever of the two is called first.
    touch(params_);
    return *this;
}
FunctionBuilder &FunctionBuilder::maxstack(int n) {
    maxstack_ = n;
    return *this;
}
FunctionBuilder &FunctionBuilder::lineDefined(int l) {
    lineDefined_ = l;
    return *this;
}
FunctionBuilder &FunctionBuilder::line(int l) {
    line_ = l;
    return *this;
}
FunctionBuilder &FunctionBuilder::noLineInfo(bool on) {
    noLines_ = on;
    return *this;
}
FunctionBuilder &FunctionBuilder::upvalues(const std::vector<std::string> &names) {
    upnames_ = names;
    // Sets the count from the names, whereas nups alone sets a count without names, leaving
    // sizeupvalues at 0.
    nups_ = static_cast<int>(names.size());
    return *this;
}
FunctionBuilder &FunctionBuilder::nups(int n) {
    nups_ = n;
    return *this;
}
FunctionBuilder &FunctionBuilder::local(const std::string &name, int startpc, int endpc) {
    locals_.push_back({name, startpc, endpc});
    return *this;
}

int FunctionBuilder::k(double n) {
    // Constants are deduplicated by type and value with a linear search: k(2.0) twice returns the
    // same index. A NaN never compares equal, so each NaN gets a new slot.
    for (size_t i = 0; i < consts_.size(); i++)
        if (consts_[i].type == LUA_TNUMBER && consts_[i].n == n) return static_cast<int>(i);
    consts_.push_back({LUA_TNUMBER, n, {}});
    return static_cast<int>(consts_.size()) - 1;
}
int FunctionBuilder::k(const std::string &s) {
    for (size_t i = 0; i < consts_.size(); i++)
        if (consts_[i].type == LUA_TSTRING && consts_[i].s == s) return static_cast<int>(i);
    consts_.push_back({LUA_TSTRING, 0, s});
    return static_cast<int>(consts_.size()) - 1;
}
int FunctionBuilder::knil() {
    // At most one nil constant exists per function.
    for (size_t i = 0; i < consts_.size(); i++)
        if (consts_[i].type == LUA_TNIL) return static_cast<int>(i);
    consts_.push_back({LUA_TNIL, 0, {}});
    return static_cast<int>(consts_.size()) - 1;
}

Label FunctionBuilder::label() {
    // A new label starts unbound (-1); its id indexes labels_.
    labels_.push_back(-1);
    return Label{static_cast<int>(labels_.size()) - 1};
}
// Binds to the index of the next instruction to be emitted. Binding again overwrites, and an
// unknown id throws out_of_range from at.
void FunctionBuilder::bind(Label l) { labels_.at(static_cast<size_t>(l.id)) = pc(); }
int FunctionBuilder::position(Label l) const { return labels_.at(static_cast<size_t>(l.id)); }
Label FunctionBuilder::here() {
    Label l = label();
    bind(l);
    return l;
}

void FunctionBuilder::touch(int reg) {
    // Tracks the highest register used plus one, which becomes the default maxstacksize. Values
    // outside 0..MAXSTACK-1, such as the constant operands encoded as MAXSTACK+k, are ignored.
    if (reg >= 0 && reg < MAXSTACK && reg + 1 > maxreg_) maxreg_ = reg + 1;
}

// Each instruction records the current line, so lines_ stays parallel to code_. The return value
// is the new instruction's index.
int FunctionBuilder::word(uint32_t w) {
    code_.push_back(w);
    lines_.push_back(line_);
    return pc() - 1;
}

namespace {

// An operand wider than its field would lose its high bits and name
// something else (a constant past the RK range reads a register): refused.
void checkField(const char *field, int v, int max) {
    // Range check on the operand before encoding, so an oversized value is never packed into an
    // instruction field.
    if (v < 0 || v > max)
        throw std::runtime_error(std::string("operand ") + field + " = " + std::to_string(v) + " does not fit its field (0.." +
                                 std::to_string(max) + ")");
}

} // namespace

// Rejects oversized operands, then touches every register the opcode reads or writes, so the
// default maxstacksize covers them.
int FunctionBuilder::abc(int op, int a, int b, int c) {
    checkField("A", a, MAXARG_A);
    checkField("B", b, MAXARG_B);
    checkField("C", c, MAXARG_C);
    touch(a);
    switch (op) {
    case OP_MOVE: case OP_LOADNIL: case OP_UNM: case OP_NOT: case OP_BNOT: case OP_TEST: case OP_GETTABLE:
    case OP_SELF:
        touch(b);
        break;
    case OP_CONCAT: touch(c); break;
    case OP_CALL: case OP_CALLC: case OP_TAILCALL: case OP_TAILCALLC:
        // B-1 arguments follow the function at A, and C-1 results land from A onward; B or C of 0
        // touches only A. CALL 2 3 2 touches 4 and 2, so maxreg becomes 5.
        touch(a + (b > 0 ? b - 1 : 0));
        touch(a + (c > 1 ? c - 2 : 0));
        break;
    default:
        // Elsewhere B and C count as registers unless they encode constants (at least MAXSTACK)
        // or, for the listed opcodes, hold counts, flags or upvalue indices.
        if (b < MAXSTACK && op != OP_LOADBOOL && op != OP_NEWTABLE && op != OP_GETUPVAL && op != OP_SETUPVAL &&
            op != OP_RETURN && op != OP_EQ && op != OP_LT && op != OP_LE)
            touch(b);
        if (c < MAXSTACK && op != OP_LOADBOOL && op != OP_NEWTABLE && op != OP_RETURN) touch(c);
    }
    if (op == OP_SELF) touch(a + 1);
    if (op == OP_FORLOOP) touch(a + 2);
    // With a=0 and c=1, the register touched is 0+2+1+1+3-1 = 6, so maxreg becomes 7.
    if (op == OP_TFORLOOP) touch(a + 2 + c + 1 + (c + 1 > 3 ? c + 1 : 3) - 1);
    if (op == OP_EQ || op == OP_LT || op == OP_LE) {
        // A is the expected outcome, not a register
        if (b < MAXSTACK) touch(b);
        if (c < MAXSTACK) touch(c);
    }
    return word(CREATE_ABC(op, a, b, c));
}

int FunctionBuilder::abx(int op, int a, int bx) {
    checkField("A", a, MAXARG_A);
    checkField("Bx", bx, MAXARG_Bx);
    touch(a);
    // Touches A plus the low bits of Bx (masked by LFIELDS_PER_FLUSH-1) plus one.
    if (op == OP_SETLIST) touch(a + (bx & (LFIELDS_PER_FLUSH - 1)) + 1);
    return word(CREATE_ABx(op, a, bx));
}

int FunctionBuilder::jmp(Label target, bool gosub) {
    // The offset is emitted as 0 and recorded as a fixup for build to patch. The gosub flag sets
    // JMP_GOSUB, which survives the patch.
    int at = word(CREATE_JMP(0, gosub ? JMP_GOSUB : 0));
    fixups_.push_back({at, target.id, true});
    return at;
}

// The offset is used as given; no label or fixup is involved.
int FunctionBuilder::jmpRaw(int offset, int mode) { return word(CREATE_JMP(offset, mode)); }

int FunctionBuilder::asbx(int op, int a, Label target) {
    // Emitted with Bx = MAXARG_sBx, which is sBx 0, until build patches the real offset.
    int at = abx(op, a, MAXARG_sBx);
    if (op == OP_FORLOOP) touch(a + 2);
    if (op == OP_TFORPREP) touch(a + 1);
    fixups_.push_back({at, target.id, false});
    return at;
}

// sBx is stored biased by MAXARG_sBx: -1 becomes MAXARG_sBx-1. checkField in abx refuses offsets
// below -MAXARG_sBx.
int FunctionBuilder::asbxRaw(int op, int a, int sbx) { return abx(op, a, sbx + MAXARG_sBx); }

FunctionBuilder &FunctionBuilder::child(const std::string &source) {
    // The child lives on the heap, so the returned reference stays valid as children_ grows. Its
    // index is its creation order.
    children_.push_back(std::make_unique<FunctionBuilder>(source));
    return *children_.back();
}

// Works on a copy of code_, so fixups never change the builder and it can be built again. Each
// child is built recursively with f as its parent.
Proto *FunctionBuilder::build(lua_State *L, Proto *parent) const {
    Proto *f = luaF_newproto(L);
    if (!source_.empty())
        f->source = luaS_new(L, source_.c_str());
    else
        f->source = parent ? parent->source : luaS_new(L, "=asm");
    f->lineDefined = lineDefined_;
    f->nups = static_cast<uint8_t>(nups_);
    f->numparams = static_cast<uint8_t>(params_);
    f->is_vararg = vararg_ ? 1 : 0;
    // An explicit maxstack overrides the count; otherwise at least 2 is used. A function using
    // only register 0 gets 2.
    int ms = maxstack_ >= 0 ? maxstack_ : (maxreg_ < 2 ? 2 : maxreg_);
    f->maxstacksize = static_cast<uint8_t>(ms);

    std::vector<uint32_t> code = code_;
    for (const Fixup &fx : fixups_) {
        // An unbound label is only caught here, at build, not when the jump is emitted.
        if (fx.label < 0 || labels_[static_cast<size_t>(fx.label)] < 0)
            throw std::runtime_error("label used but never bound");
        // Offsets count from the next instruction: a jump at 3 to a label at 10 gets 6, and a
        // label at the jump itself gives -1.
        int offset = labels_[static_cast<size_t>(fx.label)] - (fx.pc + 1);
        uint32_t &w = code[static_cast<size_t>(fx.pc)];
        if (fx.jmpfield)
            w = CREATE_JMP(offset, GETARG_JMODE(w));
        else
            w = CREATE_ABx(GET_OPCODE(w), GETARG_A(w), offset + MAXARG_sBx);
    }
    f->code = luaM_newvector<Instruction>(L, code.size());
    f->sizecode = static_cast<int>(code.size());
    for (size_t i = 0; i < code.size(); i++) f->code[i] = code[i];
    // With noLines set, lineinfo is never allocated, and its size fields are left as luaF_newproto
    // set them.
    if (!noLines_) {
        f->lineinfo = luaM_newvector<int>(L, lines_.size());
        f->sizelineinfo = static_cast<int>(lines_.size());
        for (size_t i = 0; i < lines_.size(); i++) f->lineinfo[i] = lines_[i];
    }
    f->k = luaM_newvector<TObject>(L, consts_.size());
    f->sizek = static_cast<int>(consts_.size());
    for (size_t i = 0; i < consts_.size(); i++) {
        const Const &c = consts_[i];
        if (c.type == LUA_TNUMBER)
            setnvalue(&f->k[i], c.n);
        else if (c.type == LUA_TSTRING)
            setsvalue(&f->k[i], luaS_newlstr(L, c.s.data(), c.s.size()));
        else
            setnilvalue(&f->k[i]);
    }
    f->upvalues = luaM_newvector<TString *>(L, upnames_.size());
    f->sizeupvalues = static_cast<int>(upnames_.size());
    for (size_t i = 0; i < upnames_.size(); i++) f->upvalues[i] = luaS_new(L, upnames_[i].c_str());
    f->locvars = luaM_newvector<LocVar>(L, locals_.size());
    f->sizelocvars = static_cast<int>(locals_.size());
    for (size_t i = 0; i < locals_.size(); i++)
        f->locvars[i] = LocVar{luaS_new(L, locals_[i].name.c_str()), locals_[i].startpc, locals_[i].endpc};
    f->p = luaM_newvector<Proto *>(L, children_.size());
    // Every slot is nulled before any child is built, so the vector never holds uninitialised
    // pointers while the children are being created.
    for (size_t i = 0; i < children_.size(); i++) f->p[i] = nullptr;
    f->sizep = static_cast<int>(children_.size());
    for (size_t i = 0; i < children_.size(); i++) f->p[i] = children_[i]->build(L, f);
    return f;
}

namespace {
// Appends each piece dump hands over to the vector behind ud. Returning 0 lets the dump continue.
int vectorWriter(lua_State *, const void *p, size_t size, void *ud) {
    auto *out = static_cast<std::vector<uint8_t> *>(ud);
    const auto *b = static_cast<const uint8_t *>(p);
    out->insert(out->end(), b, b + size);
    return 0;
}
} // namespace

// Uses a fresh state per call. nprotected is raised around build and dump and lowered on every
// exit path before lua_close.
std::vector<uint8_t> assemble(const FunctionBuilder &main, const ChunkOptions &opt) {
    lua_State *L = lua_open();
    if (!L) throw std::runtime_error("out of memory");
    std::vector<uint8_t> out;
    L->nprotected++;
    try {
        Proto *f = main.build(L, nullptr);
        DumpOptions d;
        d.bigEndian = opt.bigEndian;
        d.sizeT = opt.sizeT;
        luaU_dump(L, f, vectorWriter, &out, d);
    } catch (const LuaError &e) {
        L->nprotected--;
        lua_close(L);
        // A LuaError becomes a runtime_error carrying its code; any other exception is rethrown
        // once the state is closed.
        throw std::runtime_error("assembler error " + std::to_string(e.code));
    } catch (...) {
        L->nprotected--;
        lua_close(L);
        throw;
    }
    L->nprotected--;
    lua_close(L);
    return out;
}

} // namespace cxasm
