#!/usr/bin/env python3
"""The hook setter check passes the fixture tree and fails, naming the
setter, on each way of breaking it.

    check_hook_setters_test.py CHECKER FIXTURE_TREE
"""
import contextlib
import io
import os
import shutil
import sys
import tempfile
import unittest

from in_process_checker import load_checker

CHECKER, FIXTURE = sys.argv[1], sys.argv[2]
checker = load_checker(CHECKER)


def run_checker(root):
    """(exit status, output) of the checker run as `CHECKER root`."""
    out, argv = io.StringIO(), sys.argv
    sys.argv = [CHECKER, root]
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
            try:
                code = checker.main(root)
            except SystemExit as e:
                code = e.code or 0
                if not isinstance(code, int):  # a message: printed, and status 1
                    print(code)
                    code = 1
    finally:
        sys.argv = argv
    return code, out.getvalue()



class HookSetterCheck(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.root = os.path.join(self.dir, 'tree')
        shutil.copytree(FIXTURE, self.root)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def edit(self, rel, old, new):
        path = os.path.join(self.root, rel)
        with open(path) as f:
            text = f.read()
        self.assertIn(old, text)
        with open(path, 'w') as f:
            f.write(text.replace(old, new))

    def run_check(self):
        return run_checker(self.root)

    def test_fixture_passes(self):
        code, out = self.run_check()
        self.assertEqual(code, 0, out)
        self.assertIn('4 callback setters checked', out)

    def test_setter_the_installers_no_longer_reach(self):
        # SetLowHooks is set two calls below the installer.
        self.edit('high/high_hooks.cpp', '    InstallRecord();\n', '')
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn('SetLowHooks (low/hooks.h): no installer reachable from kInstallers sets it', out)
        self.assertNotIn('SetTickCallback (', out)

    def test_setter_called_only_outside_the_installers(self):
        self.edit('low/hooks.h', 'void SetSize', 'void SetOrphanHook(cxLowHook hook);\nvoid SetSize')
        self.edit('high/commands.cpp', 'SetScriptSwitch(Nothing);', 'SetScriptSwitch(Nothing); SetOrphanHook(Nothing);')
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn('SetOrphanHook (low/hooks.h)', out)
        self.assertIn('name it ...ForTests', out)
        self.assertIn('"- `SetOrphanHook`: why" under "Setters the installers do not set"', out)

    def test_script_switch_not_listed(self):
        self.edit('docs/architecture.md', '- `SetScriptSwitch`: a script switches it.\n', '')
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn('SetScriptSwitch (low/hooks.h)', out)

    def test_listed_name_that_is_no_setter(self):
        self.edit('docs/architecture.md', '- `SetScriptSwitch`', '- `SetGoneHook`: gone.\n- `SetScriptSwitch`')
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn('`SetGoneHook` is listed', out)

    def test_listed_name_an_installer_sets(self):
        self.edit('docs/architecture.md', '- `SetScriptSwitch`', '- `SetTickCallback`: wrong.\n- `SetScriptSwitch`')
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn('`SetTickCallback` is listed as a setter the installers do not set, but an installer sets it',
                      out)

    def test_hook_record_setter_found_by_its_type(self):
        # Named like no hook, but it takes a record of function pointers.
        self.edit('low/hooks.h', 'void SetSize', 'void SetDrawing(const cxLowHooks *h);\nvoid SetSize')
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn('SetDrawing (low/hooks.h)', out)

    def test_hook_member_the_player_calls_and_nothing_fills(self):
        # clear is called by the low layer; the table is its only filler.
        for table in ('{Draw, Tick, nullptr}', '{Draw, Tick}'):
            with self.subTest(table=table):
                self.edit('high/high_hooks.cpp', '{Draw, Tick, Clear}', table)
                code, out = self.run_check()
                self.assertEqual(code, 1, out)
                self.assertIn('cxLowHooks.clear: the player calls it, but no installer fills it', out)
                self.edit('high/high_hooks.cpp', table, '{Draw, Tick, Clear}')

    def test_hook_member_filled_by_an_installer_or_a_designated_table(self):
        self.edit('high/high_hooks.cpp', '{Draw, Tick, Clear}', '{Draw, Tick, nullptr}')
        for filler in ('    cxLowHooks more = {.clear = Clear};\n    (void)more;\n',
                       '    cxLowHooks more{};\n    more.clear = Clear;\n'):
            with self.subTest(filler=filler):
                self.edit('high/high_hooks.cpp', '    SetTickCallback(Tick);\n', '    SetTickCallback(Tick);\n' + filler)
                code, out = self.run_check()
                self.assertEqual(code, 0, out)
                self.edit('high/high_hooks.cpp', filler, '')

    def test_without_the_installer_table(self):
        self.edit('shell/installers.cpp', 'kInstallers', 'kLayers')
        code, out = self.run_check()
        self.assertEqual(code, 1, out)
        self.assertIn('kInstallers: not found', out)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)
