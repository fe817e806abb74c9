#!/usr/bin/env python3
"""The register check flags, naming file and line, each read of a register
that a call before it may have overwritten, on every way the fixtures mark
(comments starting with "flagged"), and nothing else.

    check_registers_test.py CHECKER FIXTURE_DIR
"""
import contextlib
import importlib.util
import io
import os
import re
import sys
import unittest

CHECKER, FIXTURES = sys.argv[1], sys.argv[2]
checker_source = importlib.util.spec_from_file_location('check_registers', CHECKER)
checker = importlib.util.module_from_spec(checker_source)
checker_source.loader.exec_module(checker)


def run_checker(*paths):
    """(exit status, output lines) of `CHECKER paths...`."""
    out = io.StringIO()
    with contextlib.redirect_stdout(out):
        code = checker.main(list(paths))
    return code, out.getvalue().splitlines()


def fixture(name):
    return os.path.join(FIXTURES, name)


def marked_lines(path):
    with open(path) as f:
        return [number for number, line in enumerate(f, 1) if re.search(r';\s*flagged\b', line)]


class RegisterCheck(unittest.TestCase):
    def check_flags_marked_lines(self, name):
        path = fixture(name)
        code, out = run_checker(path)
        self.assertEqual(code, 1, out)
        flagged = []
        for line in out:
            m = re.match(re.escape(path) + r':(\d+): ', line)
            self.assertTrue(m, f'not "{path}:LINE: ...": {line}')
            flagged.append(int(m.group(1)))
        self.assertEqual(flagged, marked_lines(path), '\n'.join(out))

    def test_value_kept_above_a_call_and_read_after_it(self):
        self.check_flags_marked_lines('kept_above_call.cxs')

    def test_value_kept_below_the_calls_passes(self):
        self.assertEqual(run_checker(fixture('kept_below_call.cxs')), (0, []))

    def test_loops_gosubs_tests_event_labels_and_closures(self):
        self.check_flags_marked_lines('control_flow.cxs')

    def test_a_folder_is_its_sources(self):
        code, out = run_checker(FIXTURES)
        self.assertEqual(code, 1)
        files = {line.split(':', 1)[0] for line in out}
        self.assertEqual(files, {fixture('control_flow.cxs'), fixture('kept_above_call.cxs')})

    def test_raw_words_are_refused(self):
        path = os.path.join(os.environ.get('TMPDIR', '/tmp'), f'cx_registers_{os.getpid()}.cxs')
        with open(path, 'w') as f:
            f.write('        LOADK 0 #1\n        WORD 0x0000003F\n        RETURN 0 1\n')
        try:
            code, out = run_checker(path)
        finally:
            os.remove(path)
        self.assertEqual(code, 1)
        self.assertEqual(len(out), 1)
        self.assertTrue(out[0].startswith(f'{path}:2: '), out)


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1])
