"""Checks shared by the python tests that read ravix's files with the
field's own tools: the first failure ends the test with a line that says
what differed."""
import sys


def fail(text):
    print("FAIL:", text)
    sys.exit(1)


def expect_equal(what, ours, theirs):
    if ours != theirs:
        fail(f"{what}: ravix {ours!r}, expected {theirs!r}")


def expect_close(what, ours, theirs, tolerance):
    if not abs(ours - theirs) <= tolerance:
        fail(f"{what}: ravix {ours!r}, expected {theirs!r} (tolerance {tolerance})")
