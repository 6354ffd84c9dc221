#!/usr/bin/env python3
"""Lists functions nothing in the program calls, functions only tests call,
empty bodies and constant answers.

How it counts (reproducible, no build needed):
- Every function definition in the program's sources (ulra/src, zq/src,
  glintrove/src, host, native, without their tests/ and fuzz/ folders) is
  taken from universal-ctags (kinds f and p, with end lines).
- A reference is any whole-word occurrence of the bare name outside a line
  where ctags places a definition or declaration of that name. Comments and
  strings are blanked first, so a name in a comment is not a call.
- Program references are counted over the program's sources, test
  references over the tests, the test host (ulra/testing), fuzz targets and
  bench/.
- Called means reached from the program's entry points: `main`, what the
  loader runs (constructor attributes, operators) and what namespace-scope
  code (initialisers of globals and tables) refers to, then every name a
  reached function's body refers to, again and again. A function that only
  dead or test-only functions refer to is not called.
- A name is referred to where it is called (followed by `(` or `<`), taken
  (`&name`, `X::name`) or handed on as a value; a member read (`a.name`
  with no call) and a use inside a function that declares a variable of
  that name are not references to the function.
- uncalled: no program and no test reference; test-only: test references
  only. Constructors, destructors, operators, main, lambdas and names made
  by macros are left out of the list. A shared bare name (two `run`s) counts
  as reached when either is: the search errs on the side of "called".
- empty body: the braces hold nothing but whitespace; constant answer: the
  body is one `return` of a literal (true, false, a number, nullptr, {},
  an empty string, std::nullopt).
- Files that say "Generated with" in their first lines (one facade per
  host operation) are counted apart and not listed.
- `--named FOLDER`: marks names that occur backticked in the Markdown files
  under FOLDER (a name the design documents give).
- `--table`: with `--named`, prints a Markdown table of the named functions
  no program code calls, the most named first: the name, the headings of the
  document sections that name it (the first three), why nothing calls it (from
  reasons.txt beside this file, "not examined" when it has no line there), and
  the test files that call it.

Usage: tools/uncalled/uncalled.py [--root DIR] [--named FOLDER] [--list]
       [--table] [--under PREFIX]
"""

import argparse
import json
import os
import re
import subprocess
import sys
from collections import defaultdict

PROGRAM_DIRS = ["ulra/src", "zq/src", "glintrove/src", "host", "native"]
TEST_DIRS = [
    "ulra/tests",
    "ulra/testing",
    "ulra/fuzz",
    "zq/tests",
    "glintrove/tests",
    "glintrove/fuzz",
    "host/tests",
    "host/fuzz",
    "native/tests",
    "native/fuzz",
    "bench",
]
TEST_PARTS = {"tests", "fuzz", "testing"}
EXTS = (".cpp", ".h", ".hpp", ".cc")
CONSTANT = re.compile(
    r"^\{\s*return\s+(true|false|nullptr|-?\d+(\.\d+)?[fFuUlL]*|\{\}|u?\"\"|std::nullopt|"
    r"[A-Za-z_:]+\{\})\s*;\s*\}$"
)


def source_files(root, dirs, want_tests):
    out = []
    for d in dirs:
        base = os.path.join(root, d)
        for dirpath, dirnames, filenames in os.walk(base):
            rel = os.path.relpath(dirpath, root)
            parts = set(rel.split(os.sep))
            if not want_tests and parts & TEST_PARTS:
                dirnames[:] = []
                continue
            for f in filenames:
                if f.endswith(EXTS):
                    out.append(os.path.relpath(os.path.join(dirpath, f), root))
    return sorted(out)


def blank_comments_and_strings(text):
    """Keeps line breaks so line numbers still match."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if c == "/" and i + 1 < n and text[i + 1] == "/":
            j = text.find("\n", i)
            j = n if j < 0 else j
            out.append(" " * (j - i))
            i = j
        elif c == "/" and i + 1 < n and text[i + 1] == "*":
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("".join(ch if ch == "\n" else " " for ch in text[i:j]))
            i = j
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            k = text.find("(", i)
            delim = text[i + 2 : k]
            j = text.find(")" + delim + '"', k)
            j = n if j < 0 else j + len(delim) + 2
            out.append('""' + "".join(ch if ch == "\n" else " " for ch in text[i + 2 : j]))
            i = j
        elif c == '"' or (c == "'" and not (i > 0 and text[i - 1].isalnum())):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (j - i - 1) + (c if j < n else ""))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def ctags(root, files):
    cmd = [
        "ctags",
        "--output-format=json",
        "--fields=+neKZSs",
        "--kinds-C++=fp",
        "--langmap=C++:+.h",
        "-f",
        "-",
        "-L",
        "-",
    ]
    res = subprocess.run(cmd, cwd=root, input="\n".join(files), capture_output=True, text=True, check=True)
    for line in res.stdout.splitlines():
        t = json.loads(line)
        if t.get("_type") == "tag":
            yield t


def owner_of_lines(n_lines, spans):
    """For each line (1-based), the name of the innermost function whose body holds it,
    or None at namespace scope."""
    owner = [None] * (n_lines + 2)
    for start, end, name in sorted(spans, key=lambda x: (x[0], -x[1])):
        for ln in range(start, min(end, n_lines) + 1):
            owner[ln] = name
    return owner


# A declaration's type ends in a word, `>` or `]`; a colon before the name is a ternary's
# (`a ? f : g;` hands g on as a value) or a label's, not the end of a type.
VARIABLE = r"([\w:>\]]*[\w>\]])[\s&*]+{name}\s*(?:=|;|\{{|:(?!:)|\[)"
# Words before a name that make it an expression, not a declaration.
NOT_A_TYPE = {"return", "case", "throw", "co_return", "co_yield", "else", "do", "new", "delete",
              "goto", "sizeof", "and", "or", "not"}


def declares_variable(pattern, lines):
    return any(m.group(1).split("::")[-1] not in NOT_A_TYPE
               for line in lines for m in pattern.finditer(line))


def referring_words(line, wanted):
    """The wanted names a line refers to as functions (see the module's words)."""
    out = []
    for m in re.finditer(r"[A-Za-z_][A-Za-z0-9_]*", line):
        w = m.group(0)
        if w not in wanted:
            continue
        before = line[: m.start()].rstrip()
        after = line[m.end() :].lstrip()
        called = after.startswith("(") or after.startswith("<")
        member = before.endswith(".") or before.endswith("->")
        if member and not called:
            continue
        out.append((w, called or before.endswith("&") or before.endswith("::")))
    return out


def left_out(t):
    name = t["name"]
    if name.startswith("__anon") or name == "main" or name.startswith("operator") or name.startswith("~"):
        return True
    scope = t.get("scope", "")
    if scope and scope.split("::")[-1] == name:  # constructor
        return True
    if t.get("scopeKind") == "function":
        return True
    if "__attribute__((constructor" in t.get("pattern", ""):  # run by the loader
        return True
    if name.startswith("TEST") or name.isupper():
        return True
    return False


def body_of(lines, t):
    start, end = t["line"], t.get("end", t["line"])
    text = "\n".join(lines[start - 1 : end])
    k = text.find("{")
    if k < 0:
        return None
    body = text[k:].rstrip()
    if not body.endswith("}"):
        return None
    # A constructor's initialiser list or a signature brace is not a body.
    return " ".join(body.split())


def read_reasons(path):
    """Lines "name | why"; a name is bare or Class::name as the table prints it."""
    out = {}
    if not os.path.exists(path):
        return out
    with open(path, encoding="utf-8") as fh:
        for line in fh:
            line = line.strip()
            if not line or line.startswith("#") or "|" not in line:
                continue
            name, why = line.split("|", 1)
            out[name.strip()] = why.strip()
    return out


def reason_of(reasons, qual):
    """The line for the name as printed, without its namespace, or the bare name."""
    parts = qual.split("::")
    for i in range(len(parts)):
        key = "::".join(parts[i:])
        if key in reasons:
            return reasons[key]
    return "not examined"


HEADING = re.compile(r"^#+\s+(.*\S)\s*$")


def named_in(folder):
    """Each backticked name with the headings of the sections that name it, in order."""
    names = defaultdict(list)
    for dirpath, dirnames, filenames in os.walk(folder):
        dirnames.sort()
        for f in sorted(filenames):
            if not f.endswith(".md"):
                continue
            heading = f
            with open(os.path.join(dirpath, f), encoding="utf-8", errors="replace") as fh:
                for line in fh:
                    h = HEADING.match(line)
                    if h:
                        heading = h.group(1)
                        continue
                    for m in re.finditer(r"`([^`\n]{1,120})`", line):
                        for w in re.findall(r"[A-Za-z_][A-Za-z0-9_]*", m.group(1)):
                            if heading not in names[w]:
                                names[w].append(heading)
    return names


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", default=".")
    ap.add_argument("--named", help="folder of Markdown design documents")
    ap.add_argument("--list", action="store_true", help="print one line a name")
    ap.add_argument("--under", default="", help="list only files under this prefix")
    ap.add_argument("--json", help="write the findings to this file")
    ap.add_argument("--table", action="store_true", help="a table of the named ones not called")
    ap.add_argument(
        "--reasons",
        default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "reasons.txt"),
        help="why each named function is not called (name | why)",
    )
    args = ap.parse_args()
    root = args.root

    prog = source_files(root, PROGRAM_DIRS, False)
    tests = source_files(root, TEST_DIRS, True)
    tags = list(ctags(root, prog))
    tags += [dict(t, in_tests=True) for t in ctags(root, tests)]

    decl_lines = defaultdict(set)  # name -> {(path, line)}
    for t in tags:
        decl_lines[t["name"]].add((t["path"], t["line"]))

    defs = [t for t in tags if not t.get("in_tests") and t["kind"] == "function" and not left_out(t)]
    wanted = {t["name"] for t in defs}
    word = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")

    refs = {False: defaultdict(int), True: defaultdict(int)}
    test_files = defaultdict(set)  # name -> test files that refer to it
    file_lines = {}
    # The program's graph: a function's bare name -> the names its bodies refer to.
    edges = defaultdict(set)
    roots = {"main"}
    spans = defaultdict(list)
    for t in tags:
        if t.get("in_tests") or t["kind"] != "function" or "end" not in t:
            continue
        name = t["name"]
        # A lambda's body belongs to the function it is written in.
        if name.startswith("__anon") or t.get("scopeKind") == "function":
            continue
        if name.startswith("~"):
            name = name[1:]  # a destructor runs with its type
        pattern = t.get("pattern", "")
        # Run by the loader, or looked up by name from outside (dlsym).
        if (name.startswith("operator") or "__attribute__((constructor" in pattern
                or 'visibility("default")' in pattern):
            roots.add(name)
        spans[t["path"]].append((t["line"], t["end"], name))
    # Constructors and destructors are reached through their type's name.
    graph_names = wanted | {name for file_spans in spans.values() for _, _, name in file_spans}
    for is_test, files in ((False, prog), (True, tests)):
        for f in files:
            with open(os.path.join(root, f), encoding="utf-8", errors="replace") as fh:
                raw = fh.read()
            if not is_test:
                file_lines[f] = raw.splitlines()
            blank = blank_comments_and_strings(raw).splitlines()
            owner = owner_of_lines(len(blank), spans[f]) if not is_test else None
            body_text = defaultdict(list)
            if owner is not None:
                for ln, line in enumerate(blank, 1):
                    body_text[owner[ln]].append(line)
            shadowed = {}
            for ln, line in enumerate(blank, 1):
                for w, firm in referring_words(line, graph_names):
                    if (f, ln) in decl_lines[w]:
                        continue
                    if is_test:
                        refs[True][w] += 1
                        test_files[w].add(f)
                        continue
                    who = owner[ln]
                    if not firm and who is not None:
                        key = (who, w)
                        if key not in shadowed:
                            pat = re.compile(VARIABLE.format(name=re.escape(w)))
                            shadowed[key] = declares_variable(pat, body_text[who])
                        if shadowed[key]:
                            continue
                    if who is None:
                        roots.add(w)
                    elif who != w:
                        edges[who].add(w)
    def closure(start):
        seen = set()
        todo = list(start)
        while todo:
            n = todo.pop()
            if n in seen:
                continue
            seen.add(n)
            todo.extend(edges.get(n, ()))
        return seen

    reached = closure(roots)
    # What tests reach through the program's own calls counts as test-only, too.
    by_tests = closure(w for w, k in refs[True].items() if k > 0)
    for w in wanted:
        refs[False][w] = 1 if w in reached else 0
        if w not in reached and w in by_tests:
            refs[True][w] = max(refs[True][w], 1)

    named = named_in(args.named) if args.named else None
    rows = []
    for t in defs:
        name = t["name"]
        p, q = refs[False][name], refs[True][name]
        body = body_of(file_lines[t["path"]], t)
        generated = any("Generated with" in l for l in file_lines[t["path"]][:3])
        kinds = []
        if p == 0 and q == 0:
            kinds.append("uncalled")
        elif p == 0:
            kinds.append("test-only")
        if body is not None and re.fullmatch(r"\{\s*\}", body):
            kinds.append("empty")
        elif body is not None and CONSTANT.match(body):
            kinds.append("constant")
        if not kinds:
            continue
        qual = (t.get("scope", "") + "::" if t.get("scopeKind") in ("class", "struct") else "") + name
        rows.append(
            {
                "name": qual,
                "file": t["path"],
                "line": t["line"],
                "kinds": kinds,
                "program_refs": p,
                "test_refs": q,
                "named": bool(named and name in named),
                "sections": list(named.get(name, [])) if named else [],
                "tests": sorted(test_files[name]),
                "generated": generated,
            }
        )

    counts = defaultdict(int)
    for r in rows:
        if r["generated"]:
            for k in r["kinds"]:
                counts[k + " (generated)"] += 1
            continue
        for k in r["kinds"]:
            counts[k] += 1
            if r["named"]:
                counts[k + " (named)"] += 1
    print(f"functions defined: {len(defs)}")
    for k in ("uncalled", "test-only", "empty", "constant"):
        line = f"{k}: {counts[k]}"
        if counts[k + " (generated)"]:
            line += f"  (+{counts[k + ' (generated)']} in generated files)"
        if named is not None:
            line += f"  (named in the documents: {counts[k + ' (named)']})"
        print(line)
    if args.list:
        for r in sorted(rows, key=lambda r: (r["file"], r["line"])):
            if r["file"].startswith(args.under) and not r["generated"]:
                mark = " *" if r["named"] else ""
                print(f"{','.join(r['kinds']):20} {r['file']}:{r['line']} {r['name']}{mark}")
    if args.table and named is not None:
        reasons = read_reasons(args.reasons)
        examined = 0
        print("| name | where the documents name it | why nothing calls it | calling tests |")
        print("|---|---|---|---|")
        for r in sorted(rows, key=lambda r: (-len(r["sections"]), r["file"], r["line"])):
            if not r["named"] or r["generated"] or not r["file"].startswith(args.under):
                continue
            if "uncalled" not in r["kinds"] and "test-only" not in r["kinds"]:
                continue
            where = "; ".join(r["sections"][:3]) + (" …" if len(r["sections"]) > 3 else "")
            tests = ", ".join(os.path.basename(t) for t in r["tests"]) or "none"
            why = reason_of(reasons, r["name"])
            examined += why != "not examined"
            print(f"| `{r['name']}` ({r['file']}:{r['line']}) | {where} | {why} | {tests} |")
        print(f"examined: {examined}")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as fh:
            json.dump(rows, fh, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
