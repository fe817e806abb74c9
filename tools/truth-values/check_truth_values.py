#!/usr/bin/env python3
"""Fails, naming file and line, where player code outside the virtual machine
pushes a VM boolean.

A script's True is the number 1 and False the number 0: a command that
answers yes or no pushes one of those numbers, never a boolean, or a
script's "If r = True" is never taken and "r > 0" raises an error. The VM
itself keeps booleans for its own API (plug-ins use lua_pushboolean), and
the call helper pushes a boolean argument only when its caller asks for one.

Usage: check_truth_values.py SOURCE_DIR
"""
import os
import re
import sys

PUSH = re.compile(r'\b(lua_pushboolean|setbvalue)\s*\(')
SUFFIXES = ('.h', '.hpp', '.c', '.cc', '.cpp', '.inc', '.def')
# The virtual machine and its API, and the call helper's typed arguments.
ALLOWED = ('engine/vm/', 'engine/runtime/calls.cpp')


def folders(root):
    with open(os.path.join(root, 'tools', 'layers', 'layers.txt'), encoding='utf-8') as f:
        for line in f:
            words = line.split('#', 1)[0].split()
            # "inside FOLDER ..." orders a layer's sub-folders: no folder of its own.
            if len(words) >= 2 and words[0] != 'inside':
                yield words[1].rstrip('/')


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else '.')
    faults = []
    for top in folders(root):
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for file in sorted(files):
                if not file.endswith(SUFFIXES):
                    continue
                path = os.path.join(dirpath, file)
                rel = os.path.relpath(path, root).replace(os.sep, '/')
                if rel.startswith(ALLOWED):
                    continue
                with open(path, encoding='utf-8', errors='replace') as f:
                    for number, line in enumerate(f, 1):
                        code = line.split('//', 1)[0]
                        if PUSH.search(code):
                            faults.append(f'{rel}:{number}: pushes a boolean to scripts; push the number 1 or 0')
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
