#!/usr/bin/env python3
"""Fails, naming file and line, where an assembly source (tools/cxasm) reads
a register that a call before it may have overwritten.

A call at register A may overwrite every register from A up: the callee's
frame starts right above A (a command's pushes, a script function's own
registers), and only its results come back, in A, A+1 ... A value that must
outlive a call belongs below the call's register. Code that keeps one above
works only while its callees happen to use few stack slots.

Each function's control flow is followed: fall-through, jumps, the skips of
the conditional instructions and LOADBOOL, numeric and generic loops (a
generic loop's step is a call), gosubs and their returns, and the jumps of
old-style event labels (ONBUTTONCLICK1, CLOSEWINDOW ...), which the event
pump makes from inside any call of the main function and which return after
it. A read is flagged when some path from a call reaches it without a write
of that register in between. A register that a closure keeps as an upvalue
is flagged at each call that may overwrite it while the upvalue is open.

Not followed: WhileMouseOn's way back from a label to the instruction before
its call, and gosub returns into another function. Raw instruction words
(WORD) are refused.

Usage: check_registers.py FILE_OR_FOLDER...   (a folder: its *.cxs files)
"""
import os
import re
import sys
from dataclasses import dataclass, field

ARITHMETIC = {'ADD', 'SUB', 'MUL', 'DIV', 'IDIV', 'MOD', 'SHL', 'SHR', 'BOR', 'BAND', 'BXOR', 'POW'}
CALLS = {'CALL', 'CALLC'}
TAIL_CALLS = {'TAILCALL', 'TAILCALLC'}
# Labels that the event pump jumps to (lower-cased, as the player looks them up).
EVENT_LABEL = re.compile(r'(onbutton(click|rightclick|over)|onkeydown)(\d+|all)|(move|size|inactive|active|close)window')
# A generic loop calls its iterator this far above its own register, plus its
# number of results (TFORLOOP A C: the call is at A + C + 3).
TFORLOOP_CALL_OFFSET = 3
# The fields that one SETLIST sets at most.
FIELDS_PER_FLUSH = 32
WORD = re.compile(r'[^\s,;]+')


class SourceError(Exception):
    """A source the checker cannot follow, at a line when known."""

    def __init__(self, message, line=None):
        super().__init__(message)
        self.line = line


@dataclass
class Token:
    text: str
    quoted: bool = False


@dataclass
class Instruction:
    line: int
    op: str
    operands: list


@dataclass
class Function:
    name: str
    instructions: list = field(default_factory=list)
    labels: dict = field(default_factory=dict)
    upvalues: int = 0
    children: dict = field(default_factory=dict)
    is_main: bool = False


# --- Reading the text form ---------------------------------------------------

def tokenize(text, line):
    """The tokens of one line: strings whole, ';' starts a comment, commas
    separate like spaces."""
    tokens, i = [], 0
    while i < len(text):
        c = text[i]
        if c.isspace() or c == ',':
            i += 1
        elif c == ';':
            break
        elif c == '"':
            j = i + 1
            while j < len(text) and text[j] != '"':
                j += 2 if text[j] == '\\' else 1
            if j >= len(text):
                raise SourceError('unterminated string', line)
            tokens.append(Token(text[i + 1:j], quoted=True))
            i = j + 1
        else:
            m = WORD.match(text, i)
            tokens.append(Token(m.group()))
            i = m.end()
    return tokens


def parse(text):
    """The main function of an assembly source, its nested ones inside."""
    main = Function('main', is_main=True)
    stack = [main]
    for line, raw in enumerate(text.splitlines(), 1):
        try:
            statement(stack, tokenize(raw, line), line)
        except (IndexError, ValueError) as error:
            raise SourceError('operands missing or malformed', line) from error
    if len(stack) != 1:
        raise SourceError('missing .end')
    return main


def statement(stack, tokens, line):
    """Adds one line's labels and its instruction or directive."""
    function = stack[-1]
    while tokens and not tokens[0].quoted and len(tokens[0].text) > 1 and tokens[0].text.endswith(':'):
        function.labels[tokens[0].text[:-1]] = len(function.instructions)
        tokens = tokens[1:]
    if not tokens:
        return
    word = tokens[0].text
    if word == '.function':
        child = Function(tokens[1].text)
        function.children[child.name] = child
        stack.append(child)
    elif word == '.end':
        if len(stack) < 2:
            raise SourceError('.end without .function', line)
        stack.pop()
    elif word == '.upvalues':
        function.upvalues = len(tokens) - 1
    elif word == '.nups':
        function.upvalues = int(tokens[1].text)
    elif word.startswith('.'):
        pass  # nothing the registers depend on
    elif word.upper() == 'WORD':
        raise SourceError('a raw instruction word (WORD) cannot be followed', line)
    else:
        function.instructions.append(Instruction(line, word.upper(), tokens[1:]))


def functions(function):
    yield function
    for child in function.children.values():
        yield from functions(child)


def register(token):
    """The register a token names, or None for a constant."""
    text = token.text
    if token.quoted or text.startswith('#') or text == 'nil':
        return None
    if text[:1] in 'rR' and text[1:].isdigit():
        return int(text[1:])
    if text.isdigit():
        return int(text)
    raise SourceError(f'register expected, got "{text}"')


def number(token):
    return int(float(token.text.lstrip('#')))


def registers(first, end):
    return list(range(first, end))


# --- What each instruction does to the registers -----------------------------

@dataclass
class Effect:
    reads: list = field(default_factory=list)
    writes: list = field(default_factory=list)   # on every way out
    overwrites_from: int = None                   # a call: its register
    results: list = field(default_factory=list)   # written after the call
    captures: list = field(default_factory=list)  # registers a closure keeps
    closes_from: int = None
    # (instruction index, registers written only on that way)
    successors: list = field(default_factory=list)


def jump_target(function, index):
    """Where the jump at `index` goes: a label or #offset after the jump."""
    ins = function.instructions[index]
    if ins.op not in ('JMP', 'GOSUB'):
        raise SourceError('a conditional instruction must be followed by JMP', ins.line)
    return target(function, ins, ins.operands[0], index)


def target(function, ins, token, index):
    if token.text.startswith('#') or token.text.lstrip('+-').isdigit():
        return index + 1 + number(token)
    if token.text not in function.labels:
        raise SourceError(f'unknown label "{token.text}"', ins.line)
    return function.labels[token.text]


def open_results_base(function, index):
    """The register from which the results of a call for all its results
    (C = 0) lie, when the instruction before `index` is such a call: what a
    B = 0 operand reads up to."""
    if index > 0:
        before = function.instructions[index - 1]
        if before.op in CALLS and len(before.operands) > 2 and number(before.operands[2]) == 0:
            return register(before.operands[0])
    return None


def effect(function, index, event_labels, gosub_returns):
    ins = function.instructions[index]
    try:
        return instruction_effect(function, ins, index, event_labels, gosub_returns)
    except (IndexError, ValueError) as error:
        raise SourceError(f'{ins.op}: operands missing or malformed', ins.line) from error
    except SourceError as error:
        error.line = error.line or ins.line
        raise


def instruction_effect(function, ins, index, event_labels, gosub_returns):
    op, t = ins.op, ins.operands
    a = register(t[0]) if t and op not in ('JMP', 'GOSUB', 'RETSUB') else None
    e = Effect(successors=[(index + 1, ())])

    def rk(token):
        r = register(token)
        return [] if r is None else [r]

    def count(n):
        return number(t[n]) if len(t) > n else 0

    if op == 'MOVE':
        e.reads, e.writes = [register(t[1])], [a]
    elif op in ('LOADK', 'GETGLOBAL', 'GETUPVAL', 'NEWTABLE'):
        e.writes = [a]
    elif op == 'LOADBOOL':
        e.writes = [a]
        if count(2):
            e.successors = [(index + 2, ())]
    elif op == 'LOADNIL':
        e.writes = registers(a, register(t[1]) + 1)
    elif op in ('SETGLOBAL', 'SETUPVAL'):
        e.reads = [a]
    elif op == 'GETTABLE':
        e.reads, e.writes = [register(t[1])] + rk(t[2]), [a]
    elif op == 'SELF':
        e.reads, e.writes = [register(t[1])] + rk(t[2]), [a, a + 1]
    elif op == 'SETTABLE':
        e.reads = [a] + rk(t[1]) + rk(t[2])
    elif op in ARITHMETIC:
        e.reads, e.writes = rk(t[1]) + rk(t[2]), [a]
    elif op in ('UNM', 'NOT', 'BNOT'):
        e.reads, e.writes = [register(t[1])], [a]
    elif op == 'CONCAT':
        e.reads, e.writes = registers(number(t[1]), number(t[2]) + 1), [a]
    elif op == 'JMP':
        e.successors = [(target(function, ins, t[0], index), ())]
    elif op == 'GOSUB':
        e.successors = [(target(function, ins, t[0], index), ())]
    elif op in ('EQ', 'LT', 'LE'):
        e.reads = rk(t[1]) + rk(t[2])
        e.successors = [(index + 2, ()), (jump_target(function, index + 1), ())]
    elif op == 'TEST':
        # Copies R(B) to R(A) only on its way to the jump.
        e.reads = [register(t[1])]
        e.successors = [(index + 2, ()), (jump_target(function, index + 1), (a,))]
    elif op in CALLS | TAIL_CALLS:
        b, c = count(1), count(2)
        if b:
            e.reads = registers(a, a + b)
        else:
            e.reads = registers(a, max(a + 1, open_results_base(function, index) or 0))
        if op in TAIL_CALLS:
            e.successors = []
        else:
            e.overwrites_from = a
            e.results = registers(a, a + c - 1)
            e.successors += [(label, ()) for label in event_labels]
    elif op in ('RETURN', 'RETSUB'):
        if op == 'RETSUB' or count(2) == 1:
            e.successors = [(at, ()) for at in gosub_returns]
        else:
            b = count(1)
            e.reads = registers(a, a + b - 1) if b else registers(a, open_results_base(function, index) or a)
            e.successors = []
    elif op == 'FORLOOP':
        e.reads, e.writes = [a, a + 1, a + 2], [a]
        e.successors.append((target(function, ins, t[1], index), ()))
    elif op == 'TFORPREP':
        # Moves a table to A+1 and "next" to A, but leaves a function alone:
        # counted as writing nothing.
        e.reads = [a]
        e.successors = [(target(function, ins, t[1], index), ())]
    elif op == 'TFORLOOP':
        c = number(t[1])
        e.reads = [a, a + 1, a + 2]
        e.overwrites_from = a + c + TFORLOOP_CALL_OFFSET
        e.results = registers(a + 2, a + c + 3)
        e.successors = [(index + 2, ()), (jump_target(function, index + 1), ())]
    elif op == 'SETLIST':
        e.reads = registers(a, a + number(t[1]) % FIELDS_PER_FLUSH + 2)
    elif op == 'SETLISTO':
        e.reads = registers(a, max(a + 1, open_results_base(function, index) or 0))
    elif op == 'CLOSE':
        e.closes_from = a
    elif op == 'CLOSURE':
        child = function.children.get(t[1].text)
        if child is None:
            raise SourceError(f'unknown function "{t[1].text}"', ins.line)
        # One MOVE (a register captured) or GETUPVAL per upvalue follows.
        for k in range(child.upvalues):
            pseudo = function.instructions[index + 1 + k]
            if pseudo.op == 'MOVE':
                e.captures.append(register(pseudo.operands[1]))
        e.writes = [a]
        e.successors = [(index + 1 + child.upvalues, ())]
    else:
        raise SourceError(f'unknown instruction "{ins.op}"', ins.line)
    return e


# --- Following the control flow ----------------------------------------------

def check_function(function):
    """The faults of one function, as (line, message)."""
    code = function.instructions
    event_labels = []
    if function.is_main:
        event_labels = sorted({at for name, at in function.labels.items() if EVENT_LABEL.fullmatch(name.lower())})
    gosub_returns = [i + 1 for i, ins in enumerate(code) if ins.op == 'GOSUB']
    if event_labels:
        gosub_returns += [i + 1 for i, ins in enumerate(code) if ins.op in CALLS]
    effects = [effect(function, i, event_labels, gosub_returns) for i in range(len(code))]

    # The state before an instruction: the registers a call may have
    # overwritten, with the call's line, and the registers closures keep,
    # with the closure's line.
    before = [None] * len(code)
    # (line, kind, op, register) -> the lines of the calls or closures
    faults = {}
    work = []

    def reach(at, overwritten, captured):
        if at >= len(code):
            return
        if before[at] is None:
            before[at] = (frozenset(overwritten), frozenset(captured))
        else:
            merged = (before[at][0] | overwritten, before[at][1] | captured)
            if merged == before[at]:
                return
            before[at] = merged
        work.append(at)

    if code:
        reach(0, frozenset(), frozenset())
    frame = 1 + max([r for e in effects for r in e.reads + e.writes + e.results + e.captures] + [0])
    while work:
        i = work.pop()
        ins, e = code[i], effects[i]
        overwritten, captured = set(before[i][0]), set(before[i][1])
        for r in e.reads:
            calls = {line for reg, line in overwritten if reg == r}
            if calls:
                faults.setdefault((ins.line, 'read', ins.op, r), set()).update(calls)
        for r in e.captures:
            captured.add((r, ins.line))
        if e.closes_from is not None:
            captured = {(r, line) for r, line in captured if r < e.closes_from}
        if e.overwrites_from is not None:
            for r, line in captured:
                if r >= e.overwrites_from:
                    faults.setdefault((ins.line, 'captured', ins.op, r), set()).add(line)
            overwritten = {(r, line) for r, line in overwritten if r < e.overwrites_from}
            overwritten |= {(r, ins.line) for r in range(e.overwrites_from, frame)}
        written = set(e.writes) | set(e.results)
        overwritten = {(r, line) for r, line in overwritten if r not in written}
        for at, written_here in e.successors:
            reach(at, {(r, line) for r, line in overwritten if r not in written_here}, captured)
    where = '' if function.is_main else f' (in {function.name})'
    messages = []
    for (line, kind, op, r), lines in sorted(faults.items()):
        if kind == 'read':
            messages.append((line, f'{op} reads register {r}, which {at_lines("call", lines)} may have '
                             f'overwritten{where}'))
        else:
            messages.append((line, f'{op} may overwrite register {r}, which {at_lines("closure made", lines)} '
                             f'keeps as an upvalue{where}'))
    return messages


def at_lines(what, lines):
    """Names the lines: 'the call at line 7', or 'a call at line 7, 9 or 12'."""
    lines = [str(line) for line in sorted(lines)]
    if len(lines) == 1:
        return f'the {what} at line {lines[0]}'
    return f'a {what} at line {", ".join(lines[:-1])} or {lines[-1]}'


def check_file(path):
    with open(path, encoding='utf-8') as f:
        main = parse(f.read())
    return [fault for function in functions(main) for fault in check_function(function)]


def sources(arguments):
    for argument in arguments:
        if os.path.isdir(argument):
            yield from sorted(os.path.join(argument, name) for name in os.listdir(argument) if name.endswith('.cxs'))
        else:
            yield argument


def main(arguments=None):
    arguments = sys.argv[1:] if arguments is None else arguments
    if not arguments:
        print(__doc__.rstrip())
        return 2
    status = 0
    for path in sources(arguments):
        try:
            faults = check_file(path)
        except SourceError as error:
            print(f'{path}:{error.line}: {error}' if error.line else f'{path}: {error}')
            status = 1
            continue
        for line, message in faults:
            print(f'{path}:{line}: {message}')
            status = 1
    return status


if __name__ == '__main__':
    sys.exit(main())
