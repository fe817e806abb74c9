#!/usr/bin/env python3
"""Every callback setter of the player is set by the player's own start-up.

A lower layer reaches a higher one only through a callback the higher one
registers in its installer (docs/architecture.md). A setter is a function
declared in a layer's header (or a public header) whose name starts with Set
or OsSet and that takes a callback (a function pointer, a function-pointer
type, or a record of function pointers) or whose name says it sets a hook.
Each setter must

  - be called by a function that the installers listed in `kInstallers`
    (shell/) reach, following calls by function name; or
  - say in its name that only tests set it (...ForTests); or
  - be named in docs/architecture.md's list of setters the installers do not
    set (a setting a script switches, or a port seam), one line each:
        - `SetShapePathHook`: why

A name in that list that is no setter, or that the installers do set, is a
fault too, so the list stays true.

    check_hook_setters.py ROOT
"""
import os
import re
import sys

LAYER_FILE = os.path.join('tools', 'layers', 'layers.txt')
ARCHITECTURE = os.path.join('docs', 'architecture.md')
# The heading of architecture.md's list of setters outside the installers.
LIST_HEADING = re.compile(r'^#+\s*Setters the installers do not set\s*$')
LIST_ENTRY = re.compile(r'^\s*[-*]\s+`((?:Os)?Set[A-Za-z0-9_]*)`')
INSTALLER_TABLE = 'kInstallers'
HEADER_SUFFIXES = ('.h', '.hpp')
SOURCE_SUFFIXES = ('.c', '.cc', '.cpp')

# Named as a hook even where what it takes is a plain value (a script's
# event selector, say): such a setting is listed in architecture.md too.
HOOK_NAME = re.compile(r'^(?:Os)?Set[A-Za-z0-9]*(?:Hook|Hooks|Callback|Callbacks|Requester)(?:Of)?$')
IDENT = re.compile(r'\b[A-Za-z_][A-Za-z0-9_]*\b')
CALL = re.compile(r'\b([A-Za-z_][A-Za-z0-9_]*)\s*\(')
NOT_FUNCTIONS = {'if', 'for', 'while', 'switch', 'catch', 'return', 'sizeof', 'alignof', 'decltype',
                 'static_assert', 'defined', 'operator'}
DECLARATION = re.compile(r'\b((?:Os)?Set[A-Z][A-Za-z0-9_]*)\s*\(((?:[^;{}()]|\([^;{}()]*\))*)\)\s*(?:noexcept\s*)?;')
FUNCTION_TYPEDEF = re.compile(r'\btypedef\b[^;{}]*?\(\s*\*\s*([A-Za-z_][A-Za-z0-9_]*)\s*\)\s*\(')
FUNCTION_USING = re.compile(r'\busing\s+([A-Za-z_][A-Za-z0-9_]*)\s*=[^;]*\(\s*\*\s*\)\s*\(')
RECORD = re.compile(r'\b(?:typedef\s+)?struct\s+([A-Za-z_][A-Za-z0-9_]*)?\s*\{')


def layer_folders(root):
    folders = []
    with open(os.path.join(root, LAYER_FILE), encoding='utf-8') as f:
        for line in f:
            line = line.split('#', 1)[0].split()
            # Sub-folder orders ("inside FOLDER ...") add no folder.
            if len(line) >= 2 and line[0] != 'inside':
                folders.append(line[1].rstrip('/'))
    return folders


def sources(root, folders):
    for folder in folders:
        for base, dirs, files in os.walk(os.path.join(root, folder)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(HEADER_SUFFIXES + SOURCE_SUFFIXES):
                    yield os.path.join(base, name)


# What strip_code takes out, in the order it looks for them at each place: a
# line comment (up to its newline), a block comment, a string or character
# literal (up to its closing quote, or through the end of its line).
NOT_CODE = re.compile(r'//[^\n]*|/\*[\s\S]*?(?:\*/|\Z)'
                      r'|"(?:\\[\s\S]|[^"\\\n])*(?:["\n]|\\?\Z)'
                      r"|'(?:\\[\s\S]|[^'\\\n])*(?:['\n]|\\?\Z)")
BRACE = re.compile(r'[{}]')
SEGMENT_END = re.compile(r'[;{}]')


def strip_code(text):
    """Comments, string and character literals and preprocessor lines out."""
    def replace(m):
        first = m.group(0)[:2]
        return '' if first == '//' else ' ' if first == '/*' else '""' if first[0] == '"' else "' '"
    # One pass of a regular expression: a loop over each character in
    # Python took seconds for the whole tree.
    text = NOT_CODE.sub(replace, re.sub(r'\\\n', ' ', text))
    return '\n'.join(line for line in text.split('\n') if not line.lstrip().startswith('#'))


def matching_brace(text, start):
    depth = 0
    for m in BRACE.finditer(text, start):
        if m.group(0) == '{':
            depth += 1
        else:
            depth -= 1
            if depth == 0:
                return m.start()
    return len(text) - 1


def functions(text):
    """(name, body) of each function defined in a source file, and the
    initialisers of tables at file scope (name, text)."""
    defined, tables = [], []
    i, segment_start = 0, 0
    while True:
        m = SEGMENT_END.search(text, i)
        if not m:
            break
        i = m.start()
        if m.group(0) in ';}':
            segment_start = i + 1
        else:
            head = text[segment_start:i]
            words = IDENT.findall(head)
            if words[:1] == ['namespace'] or (words[:1] == ['extern'] and '(' not in head) \
                    or (words[:1] in (['struct'], ['class'], ['union']) and '=' not in head):
                segment_start = i + 1  # a scope: its functions are file-scope functions
            else:
                end = matching_brace(text, i)
                paren = head.find('(')
                equals = head.find('=')
                if paren >= 0 and (equals < 0 or equals > paren or 'operator' in head):
                    m = re.search(r'([A-Za-z_][A-Za-z0-9_]*)\s*$', head[:paren])
                    if m and m.group(1) not in NOT_FUNCTIONS:
                        defined.append((m.group(1), text[i:end + 1]))
                elif equals >= 0:
                    m = re.search(r'([A-Za-z_][A-Za-z0-9_]*)\s*(?:\[[^\]]*\])?\s*$', head[:equals])
                    if m:
                        tables.append((m.group(1), text[i:end + 1]))
                i = end
                segment_start = i + 1
        i += 1
    return defined, tables


def callback_types(texts):
    """Names of function-pointer types and of hook records: records whose
    members are all function pointers."""
    names = set()
    for text in texts:
        names.update(FUNCTION_TYPEDEF.findall(text))
        names.update(FUNCTION_USING.findall(text))
    for text in texts:
        for m in RECORD.finditer(text):
            start = m.end() - 1
            end = matching_brace(text, start)
            members = [s.strip() for s in text[start + 1:end].split(';') if s.strip()]
            if members and all(re.search(r'\(\s*\*', s) or IDENT.findall(s)[-2:-1] and
                               IDENT.findall(s)[-2] in names for s in members):
                if m.group(1):
                    names.add(m.group(1))
                tail = re.match(r'\s*([A-Za-z_][A-Za-z0-9_]*)\s*;', text[end + 1:])
                if tail:
                    names.add(tail.group(1))
    return names


def setters_in(headers, types):
    """{setter name: header} of the Set... functions that take a callback."""
    found = {}
    for path, text in headers.items():
        for m in DECLARATION.finditer(text):
            params = m.group(2)
            if '(*' in params.replace(' ', '') or any(w in types for w in IDENT.findall(params)) \
                    or HOOK_NAME.match(m.group(1)):
                found.setdefault(m.group(1), path)
    return found


MEMBER_POINTER = re.compile(r'\(\s*\*\s*([A-Za-z_][A-Za-z0-9_]*)\s*\)')
NULL_ENTRY = re.compile(r'^(?:nullptr|NULL|0|\{\s*\})$')


def hook_records(headers, types):
    """{record name: [member names]} of the hook records that the layers
    declare (the public interface's records are filled by plug-ins)."""
    records = {}
    for path, text in headers.items():
        if path.startswith('include/'):
            continue
        for m in RECORD.finditer(text):
            start = m.end() - 1
            end = matching_brace(text, start)
            members = [x.strip() for x in text[start + 1:end].split(';') if x.strip()]
            names = []
            for member in members:
                pointer = MEMBER_POINTER.search(member)
                words = IDENT.findall(member)
                if pointer:
                    names.append(pointer.group(1))
                elif len(words) >= 2 and words[-2] in types:
                    names.append(words[-1])
                else:
                    names = []
                    break
            if not names:
                continue
            tail = re.match(r'\s*([A-Za-z_][A-Za-z0-9_]*)\s*;', text[end + 1:])
            for name in (m.group(1), tail.group(1) if tail else None):
                if name:
                    records[name] = names
    return records


def top_level_entries(text):
    """The comma-separated entries of a brace list's inside, nested braces
    and parentheses kept whole."""
    entries, depth, start = [], 0, 0
    for i, c in enumerate(text):
        if c in '({[':
            depth += 1
        elif c in ')}]':
            depth -= 1
        elif c == ',' and depth == 0:
            entries.append(text[start:i].strip())
            start = i + 1
    if text[start:].strip():
        entries.append(text[start:].strip())
    return entries


def unfilled_members(records, texts, reached_bodies):
    """(record, member) pairs that the player calls or tests but nothing
    fills: no assignment in a function the installers reach, no designated
    initialiser, no entry of a positional initialiser of the record."""
    filled = set()
    for body in reached_bodies:
        filled.update(re.findall(r'(?:\.|->)\s*([A-Za-z_][A-Za-z0-9_]*)\s*=(?!=)', body))
    read = set()
    for text in texts:
        # Designated initialisers and assignments anywhere fill a member.
        filled.update(re.findall(r'[{,]\s*\.([A-Za-z_][A-Za-z0-9_]*)\s*=(?!=)', text))
        read.update(re.findall(r'(?:\.|->)\s*([A-Za-z_][A-Za-z0-9_]*)\b(?!\s*=[^=])', text))
        for record, members in records.items():
            # `Record name = {...}`, `Record name{...}`, `Record{...}`; not the
            # record's own definition.
            for m in re.finditer(r'(\w+\s+)?\b' + record + r'\b(?:\s+[A-Za-z_][A-Za-z0-9_]*(?:\[[^\]]*\])?)?\s*=?\s*\{',
                                 text):
                if m.group(1) and m.group(1).strip() in ('struct', 'union', 'class'):
                    continue
                start = m.end() - 1
                inside = text[start + 1:matching_brace(text, start)]
                entries = top_level_entries(inside)
                if any(e.startswith('.') for e in entries):
                    continue
                for member, entry in zip(members, entries):
                    if not NULL_ENTRY.match(entry):
                        filled.add((record, member))
    faults = []
    for record, members in sorted(records.items()):
        for member in members:
            if member in read and member not in filled and (record, member) not in filled:
                faults.append((record, member))
    return faults


def listed_in_architecture(root):
    """{name: line number} of architecture.md's setters outside the installers."""
    listed = {}
    inside = False
    path = os.path.join(root, ARCHITECTURE)
    if not os.path.exists(path):
        return listed
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if LIST_HEADING.match(line):
                inside = True
            elif inside and line.startswith('#'):
                inside = False
            elif inside:
                m = LIST_ENTRY.match(line)
                if m:
                    listed[m.group(1)] = number
    return listed


def main(root):
    headers, bodies, tables, texts = {}, {}, {}, []
    for path in sources(root, layer_folders(root)):
        rel = os.path.relpath(path, root).replace(os.sep, '/')
        with open(path, encoding='utf-8', errors='replace') as f:
            text = strip_code(f.read())
        texts.append(text)
        if rel.endswith(HEADER_SUFFIXES):
            headers[rel] = text
        # Headers define inline functions too.
        defined, initialisers = functions(text)
        for name, body in defined:
            bodies.setdefault(name, []).append(body)
        for name, body in initialisers:
            tables.setdefault(name, []).append((rel, body))

    types = callback_types(headers.values())
    setters = setters_in(headers, types)

    if INSTALLER_TABLE not in tables:
        print(f'{INSTALLER_TABLE}: not found in the player\'s sources; the installers cannot be followed')
        return 1
    # The installers are the functions the table names; from them, follow calls.
    roots = set()
    for _, body in tables[INSTALLER_TABLE]:
        roots.update(w for w in IDENT.findall(body) if w in bodies)
    reached, todo = set(), sorted(roots)
    while todo:
        name = todo.pop()
        if name in reached:
            continue
        reached.add(name)
        for body in bodies.get(name, ()):
            todo.extend(c for c in set(CALL.findall(body)) if c in bodies and c not in reached)
    set_by_installers = set()
    for name in reached:
        for body in bodies.get(name, ()):
            set_by_installers.update(c for c in CALL.findall(body) if c in setters)

    listed = listed_in_architecture(root)
    faults = []
    how = {}
    for name in sorted(setters):
        if name in set_by_installers:
            how[name] = 'installer'
        elif name.endswith('ForTests'):
            how[name] = 'for tests'
        elif name in listed:
            how[name] = 'architecture.md'
        else:
            faults.append(f'{name} ({setters[name]}): no installer reachable from {INSTALLER_TABLE} sets it. '
                          f'Call it from its layer\'s installer; or name it ...ForTests if only tests set it; '
                          f'or, for a setting a script switches or a port seam, add a line '
                          f'"- `{name}`: why" under "Setters the installers do not set" in {ARCHITECTURE}')
    for name, number in sorted(listed.items()):
        if name not in setters:
            faults.append(f'{ARCHITECTURE}:{number}: `{name}` is listed as a setter the installers do not set, '
                          f'but no header declares a callback setter of that name; remove the line')
        elif name in set_by_installers:
            faults.append(f'{ARCHITECTURE}:{number}: `{name}` is listed as a setter the installers do not set, '
                          f'but an installer sets it; remove the line')
    reached_bodies = [body for name in reached for body in bodies.get(name, ())]
    # The records the setters take: per-object callback records (a reader's
    # operations, say) are filled where their objects are made.
    taken = {w for path, text in headers.items() for m in DECLARATION.finditer(text)
             if m.group(1) in setters for w in IDENT.findall(m.group(2))}
    records = {name: members for name, members in hook_records(headers, types).items() if name in taken}
    for record, member in unfilled_members(records, texts, reached_bodies):
        faults.append(f'{record}.{member}: the player calls it, but no installer fills it and no table of the '
                      f'record names it; fill it in its owner\'s installer, or call the code it stands for '
                      f'directly and take the member out')
    if '-v' in sys.argv:
        for name in sorted(setters):
            print(f'{name:36} {how.get(name, "UNSET"):16} {setters[name]}')
    for fault in faults:
        print(fault)
    print(f'{len(setters)} callback setters checked, {len(reached)} functions reached from {INSTALLER_TABLE}: '
          f'{sum(v == "installer" for v in how.values())} set by installers, '
          f'{sum(v == "for tests" for v in how.values())} for tests, '
          f'{sum(v == "architecture.md" for v in how.values())} listed in {ARCHITECTURE}')
    return 1 if faults else 0


if __name__ == '__main__':
    args = [a for a in sys.argv[1:] if a != '-v']
    sys.exit(main(args[0] if args else '.'))
