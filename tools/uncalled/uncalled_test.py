#!/usr/bin/env python3
"""The table lists named functions no program code calls, the most named first, each with
its line from the reasons file or "not examined"."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "uncalled.py")


def write(top, path, text):
    os.makedirs(os.path.join(top, os.path.dirname(path)), exist_ok=True)
    with open(os.path.join(top, path), "w") as f:
        f.write(text)


class Table(unittest.TestCase):
    def test_rows_carry_their_reasons_most_named_first(self):
        top = tempfile.mkdtemp()
        write(
            top,
            "ulra/src/a/a.cpp",
            "namespace ulra {\n"
            "int lone() { return 2; }\n"
            "struct Tree { int side_of(); };\n"
            "int Tree::side_of() { return 1; }\n"
            "int used() { return 3; }\n"
            "int caller() { return used(); }\n"
            "}\n",
        )
        write(top, "ulra/tests/a/a_test.cpp", "int t() { return lone() + caller(); }\n")
        write(top, "glintrove/src/main.cpp", "int main() { return caller(); }\n")
        write(top, "docs/a.md", "# One\n`lone` and `Tree::side_of`\n# Two\n`Tree::side_of`\n`used`\n")
        write(top, "reasons.txt", "# a comment | not a row\nTree::side_of | no caller described\n")
        p = subprocess.run(
            [sys.executable, TOOL, "--root", top, "--named", os.path.join(top, "docs"), "--table",
             "--reasons", os.path.join(top, "reasons.txt")],
            capture_output=True, text=True, check=True)
        rows = [l for l in p.stdout.splitlines() if l.startswith("| `")]
        self.assertEqual(len(rows), 2, p.stdout)  # used is called by caller
        self.assertIn("`ulra::Tree::side_of`", rows[0])  # named under two headings, defined later
        self.assertIn("| One; Two | no caller described | none |", rows[0])
        self.assertIn("`lone`", rows[1])
        self.assertIn("| One | not examined | a_test.cpp |", rows[1])
        self.assertIn("examined: 1", p.stdout)


class Reach(unittest.TestCase):
    def test_called_means_reached_from_the_program(self):
        top = tempfile.mkdtemp()
        write(
            top,
            "glintrove/src/main.cpp",
            "int kept();\n"
            "struct Job { Job() { from_ctor(); } };\n"
            "int table_entry() { return 1; }\n"
            "int (*g_table[])() = {table_entry};\n"
            "int main() { Job j; int slider = kept(); return slider; }\n",
        )
        write(
            top,
            "ulra/src/a/a.cpp",
            "int from_ctor() { return 0; }\n"
            "int kept() { return 4; }\n"
            "int slider() { return 5; }\n"
            "int helper() { return 6; }\n"
            "int dead() { return helper(); }\n"
            "int lonely() { return 7; }\n",
        )
        write(top, "ulra/tests/a/a_test.cpp", "int t() { return dead(); }\n")
        p = subprocess.run([sys.executable, TOOL, "--root", top, "--list"],
                           capture_output=True, text=True, check=True)
        # "KINDS FILE:LINE NAME" rows after the counts.
        kinds = {}
        for line in p.stdout.splitlines():
            parts = line.split()
            if len(parts) == 3 and ":" in parts[1]:
                reach = [k for k in parts[0].split(",") if k in ("uncalled", "test-only")]
                if reach:
                    kinds[parts[2]] = reach[0]
        # Reached from main, its constructor and a global table: called.
        for name in ("kept", "from_ctor", "table_entry"):
            self.assertNotIn(name, kinds, p.stdout)
        # A local variable of the same name is not a call.
        self.assertEqual(kinds.get("slider"), "uncalled", p.stdout)
        # Called only by a function that only tests call: test-only as well.
        self.assertEqual(kinds.get("dead"), "test-only", p.stdout)
        self.assertEqual(kinds.get("helper"), "test-only", p.stdout)
        self.assertEqual(kinds.get("lonely"), "uncalled", p.stdout)

    def test_a_function_named_without_a_call_is_used(self):
        # Each program line hands its function on as a value; none calls it.
        uses = {
            "by_ternary": "auto f = flag ? other : by_ternary; return f();",
            "by_address": "return run(&by_address);",
            "by_argument": "return run(by_argument);",
            "by_field": "hooks.cb = by_field; return 0;",
            "by_braces": "std::function<int()> h{by_braces}; return h();",
            "by_return": "return flag ? by_return : other;",
        }
        top = tempfile.mkdtemp()
        lib = "".join(f"int {name}() {{ return 1; }}\n" for name in uses)
        lib += "int never_used() { return 2; }\n"
        write(top, "ulra/src/a/a.cpp", "int other() { return 0; }\nint run(int (*f)()) { return f(); }\n" + lib)
        body = "".join(f"int use_{name}(bool flag) {{ {line} }}\n" for name, line in uses.items())
        calls = " + ".join(f"use_{name}(argc > 1)" for name in uses)
        write(top, "glintrove/src/main.cpp", body + f"int main(int argc, char**) {{ return {calls}; }}\n")
        write(top, "ulra/tests/a/a_test.cpp", "".join(f"int t_{n}() {{ return {n}(); }}\n" for n in uses))
        p = subprocess.run([sys.executable, TOOL, "--root", top, "--list"],
                           capture_output=True, text=True, check=True)
        self.assertRegex(p.stdout, r"uncalled\S*\s+\S+ never_used\b")
        for name in uses:
            with self.subTest(name=name):
                self.assertNotRegex(p.stdout, rf"(uncalled|test-only)\S*\s+\S+ {name}\b")


if __name__ == "__main__":
    unittest.main()
