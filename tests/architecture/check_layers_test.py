#!/usr/bin/env python3
"""The include check follows the sub-folder order inside a layer: it passes
a tiny tree and names file and line of each include that goes up.

    check_layers_test.py CHECKER
"""
import contextlib
import io
import os
import shutil
import sys
import tempfile
import unittest

from in_process_checker import load_checker

CHECKER = sys.argv[1]
checker = load_checker(CHECKER)


def run_checker(root):
    """(exit status, output) of the checker run as `CHECKER root`."""
    out, argv = io.StringIO(), sys.argv
    sys.argv = [CHECKER, root]
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
            try:
                code = checker.main()
            except SystemExit as e:
                code = e.code or 0
                if not isinstance(code, int):  # a message: printed, and status 1
                    print(code)
                    code = 1
    finally:
        sys.argv = argv
    return code, out.getvalue()


LAYERS = '''low      low/
high     high/
inside   high/   . core events open.cpp high_hooks.cpp
'''
TREE = {
    'low/low.h': '',
    'high/record.h': '#include "low/low.h"\n',
    'high/open.h': '#include "high/record.h"\n',
    'high/core/core.h': '#include "high/record.h"\n#include "high/open.h"\n',
    'high/events/pump.cpp': '#include "high/core/core.h"\n',
    'high/open.cpp': '#include "high/open.h"\n#include "high/events/pump.h"\n',
    'high/high_hooks.cpp': '#include "high/events/pump.h"\n#include "high/open.h"\n',
    'high/events/pump.h': '#include "high/record.h"\n',
    # Tests follow the layer order only: they may install the whole layer.
    'tests/high/core/core_test.cpp': '#include "high/high_hooks.h"\n#include "high/events/pump.h"\n',
}


class SubFolderOrder(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.write('tools/layers/layers.txt', LAYERS)
        for path, text in TREE.items():
            self.write(path, text)

    def tearDown(self):
        shutil.rmtree(self.root)

    def write(self, rel, text):
        path = os.path.join(self.root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'w') as f:
            f.write(text)

    def run_check(self):
        return run_checker(self.root)

    def test_tree_passes(self):
        code, out = self.run_check()
        self.assertEqual(code, 0, out)

    def test_root_file_including_a_sub_folder_above(self):
        self.write('high/record.cpp', '#include "high/record.h"\n\n#include "high/events/pump.h"\n')
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn('high/record.cpp:3: includes "high/events/pump.h": inside high/, the files directly in '
                      'high/ may not include high/events/, which lies above it', out)

    def test_sub_folder_including_one_above(self):
        self.write('high/core/core.cpp', '#include "high/events/pump.h"\n')
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn('high/core/core.cpp:1: includes "high/events/pump.h": inside high/, high/core/ may not '
                      'include high/events/', out)

    def test_sub_folder_including_a_file_placed_above_it(self):
        self.write('high/events/pump.cpp', '#include "high/high_hooks.cpp"\n')
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn('high/events/ may not include high/high_hooks.cpp', out)

    def test_sub_folder_missing_from_the_order(self):
        self.write('high/extra/x.cpp', '#include "high/record.h"\n')
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn('high/extra/x.cpp: sub-folder extra/ is not in the order inside high/', out)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
