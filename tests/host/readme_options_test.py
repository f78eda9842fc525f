#!/usr/bin/python3
"""The README's option table against the option parser: every option the parser accepts is listed once, none
that it does not, and each row's value column is empty exactly for the options that take no value.

usage: readme_options_test.py OPTIONS_CPP README_MD [unittest arguments]
"""
import re
import sys
import unittest

OPTIONS_CPP = None
README = None


def parser_options(source):
    """Option name -> whether it takes a value, from the parser's chain of name comparisons: a branch that reads
    the next argument (value() or skipping it) takes one."""
    names = list(re.finditer(r'is\(arg, "(--[^"]+)"\)', source))
    options = {}
    for index, match in enumerate(names):
        end = names[index + 1].start() if index + 1 < len(names) else len(source)
        branch = source[match.end():end]
        options[match.group(1)] = "value()" in branch or "++i" in branch
    return options


def readme_rows(text):
    """(option names, value cell) of each row of the table under "## Options"."""
    section = re.search(r"^## Options\n(.*?)(?=^## )", text, re.S | re.M)
    if not section:
        raise AssertionError("the README has no Options section")
    rows = []
    for line in section.group(1).splitlines():
        cells = [cell.strip() for cell in line.strip().strip("|").split("|")] if line.startswith("|") else []
        if len(cells) < 3:
            continue
        names = re.findall(r"`(--[a-z0-9-]+)`", cells[0])
        if names:
            rows.append((names, cells[1]))
    return rows


class ReadmeOptions(unittest.TestCase):
    def setUp(self):
        with open(OPTIONS_CPP) as f:
            self.parser = parser_options(f.read())
        with open(README) as f:
            self.rows = readme_rows(f.read())
        self.listed = [name for names, _ in self.rows for name in names]

    def test_parser_is_read(self):
        # A parser rewritten out of this shape must not pass as "no options, none listed".
        self.assertGreater(len(self.parser), 10)
        self.assertIn("--rom", self.parser)

    def test_every_option_listed_once(self):
        self.assertEqual(sorted(set(self.parser) - set(self.listed)), [], "accepted but not in the README")
        self.assertEqual(sorted(set(self.listed) - set(self.parser)), [], "in the README but not accepted")
        repeated = sorted({name for name in self.listed if self.listed.count(name) > 1})
        self.assertEqual(repeated, [], "listed more than once")

    def test_value_column(self):
        for names, value in self.rows:
            for name in names:
                if name in self.parser:
                    with self.subTest(option=name):
                        self.assertEqual(bool(value), self.parser[name],
                                         "the value column says %s" % (repr(value) if value else "no value"))


if __name__ == "__main__":
    OPTIONS_CPP, README = sys.argv.pop(1), sys.argv.pop(1)
    unittest.main(verbosity=2)
