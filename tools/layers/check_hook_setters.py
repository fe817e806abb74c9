#!/usr/bin/env python3
"""Every callback setter of the player is called by the player itself.

A lower layer reaches a higher one only through a callback the higher one
registers; a setter that only tests call leaves the feature behind it dead
in the real player. Setters are the functions declared in the layers'
headers (and the public headers) named Set...Hook(s), ...Callback(s),
...Caller, ...Query, ...Requester, ...Saver(s), ...Handler, ...Listener,
...Observer, ...Sink or ...Provider. Each must be called from a source file
outside tests/ other than the one that defines it, unless its name ends in
"ForTests".

    check_hook_setters.py ROOT
"""
import os
import re
import sys

LAYER_FILE = os.path.join('tools', 'layers', 'layers.txt')
SETTER = re.compile(
    r'\b((?:Os)?Set[A-Za-z0-9]*(?:Hook|Hooks|Callback|Callbacks|Caller|Query|Requester|Saver|Savers|'
    r'Handler|Listener|Observer|Sink|Provider)(?:Of)?)\s*\(')
SOURCE_SUFFIXES = ('.h', '.hpp', '.c', '.cpp')


def layer_folders(root):
    folders = []
    with open(os.path.join(root, LAYER_FILE)) as f:
        for line in f:
            line = line.split('#', 1)[0].strip()
            if line:
                folders.append(line.split()[1].rstrip('/'))
    return folders


def sources(root, folders):
    for folder in folders:
        for base, _, files in os.walk(os.path.join(root, folder)):
            for name in files:
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.join(base, name)


def strip_comments(text):
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    return re.sub(r'//[^\n]*', ' ', text)


def main(root):
    texts = {}
    for path in sources(root, layer_folders(root)):
        with open(path, encoding='utf-8', errors='replace') as f:
            texts[os.path.relpath(path, root)] = strip_comments(f.read())
    setters = set()
    for path, text in texts.items():
        if path.endswith(('.h', '.hpp')):
            setters.update(SETTER.findall(text))
    unused = []
    for name in sorted(setters):
        if name.endswith('ForTests'):
            continue
        # The definition: the name followed by its parameter list and a body.
        definition = re.compile(r'\b' + name + r'\s*\([^;{)]*(?:\([^)]*\)[^;{)]*)*\)\s*\{')
        stem = None
        for path, text in texts.items():
            if path.endswith(('.c', '.cpp')) and definition.search(text):
                stem = os.path.splitext(path)[0]
        call = re.compile(r'\b' + name + r'\s*\(')
        callers = [p for p, t in texts.items()
                   if os.path.splitext(p)[0] != stem and not p.endswith(('.h', '.hpp')) and call.search(t)]
        if not callers:
            unused.append(name)
    for name in unused:
        print(f'{name}: set by nothing in the player (only tests?); call it from the layer\'s installer, '
              'or name it ...ForTests')
    print(f'{len(setters)} callback setters checked')
    return 1 if unused else 0


if __name__ == '__main__':
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else '.'))
