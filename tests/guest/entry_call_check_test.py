"""The build's source check of the guest code: a call or jump by an entry name is refused, every other line passes.

usage: entry_call_check_test.py TOOL (tools/guest_entry_check.py)
"""
import importlib.util
import os
import sys
import tempfile

spec = importlib.util.spec_from_file_location("guest_entry_check", sys.argv[1])
check = importlib.util.module_from_spec(spec)
spec.loader.exec_module(check)

CASES = [  # (source line, refused)
    ("\tcall\tfunc_1e96", True),
    ("\tjp\tfunc_0156\t\t; a new game", True),
    ("\tjr\tnz,func_05_4105", True),
    ("\tcall\tc, func_01_4bb4", True),
    ("loop:\tjp\tz,func_2e9c", True),
    ("\tCALL\tFUNC_1E96", True),
    ("\tcall\trequest_sound_effect", False),
    ("\tjp\tnz,slot_sweep", False),
    ("\tcall\tfunc_1e96x", False),           # not an entry name
    ("\tld\thl,#func_1e96", False),           # an address, not a call
    ("\t.globl\trequest_tune, func_1eb4", False),
    ("func_1eb4::", False),
    ("\tcall\tupdate_objects\t; func_2e9c", False),  # the entry name in a comment
    ("; call func_2e9c", False),
]

failures = 0
with tempfile.TemporaryDirectory() as tmp:
    for text, refused in CASES:
        path = os.path.join(tmp, "case.s")
        with open(path, "w") as f:
            f.write(text + "\n")
        found = check.check_sources([path])
        if found != (1 if refused else 0):
            print("FAIL %r: %d refusals, expected %d" % (text, found, 1 if refused else 0))
            failures += 1
    # Every line of a file is read, and each refusal counts.
    path = os.path.join(tmp, "many.s")
    with open(path, "w") as f:
        f.write("".join(text + "\n" for text, _ in CASES))
    expected = sum(refused for _, refused in CASES)
    if check.check_sources([path]) != expected:
        print("FAIL: a file of every case does not give %d refusals" % expected)
        failures += 1

print("%d failures" % failures)
sys.exit(1 if failures else 0)
