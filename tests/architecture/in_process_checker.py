"""Loads a checker script as a module, so that its test runs it in its own
process once per case: an interpreter started for each case cost more than
the checks themselves on a busy machine."""
import sys
import types


def load_checker(path):
    module = types.ModuleType('checker')
    module.__file__ = path
    sys.modules['checker'] = module
    with open(path, encoding='utf-8') as source:
        exec(compile(source.read(), path, 'exec'), module.__dict__)
    return module
