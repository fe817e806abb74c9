#!/usr/bin/env python3
"""Fails when the files of a folder include one another in a circle.

Usage: check_file_circles.py SOURCE_DIR FOLDER...
A file and its header are one node (audio_engine.cpp and audio_engine.h are
"audio_engine"); X reaches Y when X.cpp or X.h includes FOLDER/Y.h. Any
circle among the nodes is printed, and the check fails.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def circles(nodes, edges):
    """The strongly connected components of more than one node."""
    index, low, stack, on, found = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in sorted(edges.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return found


def check(root, folder):
    folder = folder.strip('/')
    nodes, edges = set(), {}
    for name in sorted(os.listdir(os.path.join(root, folder))):
        stem, dot, suffix = name.rpartition('.')
        if not dot or suffix not in ('h', 'cpp'):
            continue
        nodes.add(stem)
        with open(os.path.join(root, folder, name), encoding='utf-8') as f:
            for line in f:
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if os.path.dirname(target) == folder and target.endswith('.h'):
                    other = os.path.basename(target)[:-2]
                    if other != stem:
                        edges.setdefault(stem, set()).add(other)
    return circles(nodes, edges)


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    root, failed = sys.argv[1], False
    for folder in sys.argv[2:]:
        for component in check(root, folder):
            print(f'{folder}: the files {", ".join(component)} include one another in a circle')
            failed = True
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())
