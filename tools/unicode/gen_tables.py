#!/usr/bin/env python3
"""Builds the packed Unicode property tables of the text engine.

Input: the Unicode Character Database 15.0.0 as installed by Debian's
`unicode-data` package (/usr/share/unicode), plus the Indic_Conjunct_Break
property of Unicode 15.1.0 (input/IndicConjunctBreak-15.1.0.txt, taken from
the npm package @unicode/unicode-15.1.0), since 15.0 does not define it.

Output: ulra/src/text/unicode_data.cpp (committed; rerun after changing
this script or the input):

    python3 tools/unicode/gen_tables.py [UCD folder] [output file]
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
UCD = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode"
OUT = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "ulra/src/text/unicode_data.cpp")
UCD_VERSION = "15.0.0"
MAX = 0x110000

# Packed alphabet: symbol value = index. Other characters are skipped.
ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-_"

LONG_BIDI = {
    "Left_To_Right": "L", "Right_To_Left": "R", "Arabic_Letter": "AL",
    "European_Terminator": "ET", "Boundary_Neutral": "BN",
}
BIDI = ["L", "R", "AL", "EN", "ES", "ET", "AN", "CS", "NSM", "BN", "B", "S", "WS", "ON",
        "LRE", "LRO", "RLE", "RLO", "PDF", "LRI", "RLI", "FSI", "PDI"]
GCB = ["Other", "CR", "LF", "Control", "Extend", "ZWJ", "Regional_Indicator", "Prepend",
       "SpacingMark", "L", "V", "T", "LV", "LVT"]
LB = ["BK", "CR", "LF", "NL", "SP", "ZW", "ZWJ", "CM", "WJ", "GL", "CL", "CP", "EX", "SY",
      "OP", "QU", "IS", "NS", "B2", "BA", "BB", "HY", "HH", "CB", "IN", "AL", "HL", "NU",
      "PR", "PO", "ID", "EB", "EM", "JL", "JV", "JT", "H2", "H3", "RI", "AK", "AP", "AS",
      "VF", "VI"]
LONG_LB = {"Unknown": "XX", "Prefix_Numeric": "PR", "Ideographic": "ID"}
LONG_EAW = {"Neutral": "N", "Wide": "W"}
INCB = {"None": 0, "Linker": 1, "Consonant": 2, "Extend": 3}

# Mirrored pairs the framework adds to those of the database (both directions).
EXTRA_MIRRORS = [(0x221D, 0x1DB10), (0x2E62, 0x2E63), (0x1DB03, 0x1DB04), (0x1DB05, 0x1DB06),
                 (0x1DB08, 0x1DB09)]
EXTRA_BRACKETS = [(0x2E62, 0x2E63, 1), (0x2E63, 0x2E62, 2)]


def rng(field):
    if ".." in field:
        a, b = field.split("..")
        return int(a, 16), int(b, 16)
    return int(field, 16), int(field, 16)


def read_prop(path, long_names=None, default=None):
    """Per code point values of a UCD property file, @missing lines applied first."""
    vals = [default] * MAX
    data = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"#\s*@missing:\s*([0-9A-F.]+)\s*;\s*(\S+)", line)
            if m:
                a, b = rng(m.group(1))
                v = m.group(2)
                if long_names is not None:
                    v = long_names.get(v, v)
                for c in range(a, b + 1):
                    vals[c] = v
                continue
            line = line.split("#")[0].strip()
            if not line:
                continue
            parts = [p.strip() for p in line.split(";")]
            data.append((parts[0], parts[1]))
    for field, v in data:
        a, b = rng(field)
        for c in range(a, b + 1):
            vals[c] = v
    return vals


def read_binary(path, name):
    vals = [False] * MAX
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            parts = [p.strip() for p in line.split(";")]
            if parts[1] == name:
                a, b = rng(parts[0])
                for c in range(a, b + 1):
                    vals[c] = True
    return vals


def ranges_of(vals):
    out = []
    prev = None
    for c in range(MAX):
        if vals[c] != prev:
            out.append((c, vals[c]))
            prev = vals[c]
    return out


def pack(ranges):
    syms = []
    last = 0

    def put(n):
        while True:
            if n >= 32:
                syms.append(ALPHABET[32 | (n & 31)])
                n >>= 5
            else:
                syms.append(ALPHABET[n])
                return

    for start, value in ranges:
        put(start - last)
        last = start
        put(value)
    text = "".join(syms)
    return [text[i:i + 100] for i in range(0, len(text), 100)]


def main():
    gc = read_prop(os.path.join(UCD, "extracted/DerivedGeneralCategory.txt"), default="Cn")
    pict = read_binary(os.path.join(UCD, "emoji/emoji-data.txt"), "Extended_Pictographic")

    # Grapheme properties.
    gcb = read_prop(os.path.join(UCD, "auxiliary/GraphemeBreakProperty.txt"), default="Other")
    incb = read_prop(os.path.join(HERE, "input/IndicConjunctBreak-15.1.0.txt"), default="None")
    graph = [GCB.index(gcb[c] or "Other") | (16 if pict[c] else 0) | (INCB[incb[c] or "None"] << 5)
             for c in range(MAX)]

    # Bidi classes.
    bc = read_prop(os.path.join(UCD, "extracted/DerivedBidiClass.txt"), LONG_BIDI, "L")
    bidi = [BIDI.index(bc[c]) for c in range(MAX)]

    # Line-break classes after LB1, with flags.
    lb = read_prop(os.path.join(UCD, "LineBreak.txt"), LONG_LB, "XX")
    eaw = read_prop(os.path.join(UCD, "extracted/DerivedEastAsianWidth.txt"), LONG_EAW, "N")
    line = []
    for c in range(MAX):
        k = lb[c]
        if k in ("AI", "SG", "XX"):
            k = "AL"
        elif k == "SA":
            k = "CM" if gc[c] in ("Mn", "Mc") else "AL"
        elif k == "CJ":
            k = "NS"
        v = LB.index(k)
        if eaw[c] in ("F", "W", "H"):
            v |= 64
        if pict[c] and gc[c] == "Cn":
            v |= 128
        if gc[c] == "Pi":
            v |= 256
        if gc[c] == "Pf":
            v |= 512
        line.append(v)

    # Brackets and mirrors.
    brackets = []
    with open(os.path.join(UCD, "BidiBrackets.txt"), encoding="utf-8") as f:
        for l in f:
            l = l.split("#")[0].strip()
            if not l:
                continue
            p = [x.strip() for x in l.split(";")]
            brackets.append((int(p[0], 16), int(p[1], 16), 1 if p[2] == "o" else 2))
    brackets += EXTRA_BRACKETS
    brackets.sort()
    mirrors = {}
    with open(os.path.join(UCD, "BidiMirroring.txt"), encoding="utf-8") as f:
        for l in f:
            l = l.split("#")[0].strip()
            if not l:
                continue
            p = [x.strip() for x in l.split(";")]
            mirrors[int(p[0], 16)] = int(p[1], 16)
    for a, b in EXTRA_MIRRORS:
        mirrors[a] = b
        mirrors[b] = a
    mirror_list = sorted(mirrors.items())

    out = []
    out.append("// Generated by tools/unicode/gen_tables.py from the Unicode Character Database")
    out.append("// %s (Debian unicode-data) and Indic_Conjunct_Break of Unicode 15.1.0. Do not edit." % UCD_VERSION)
    out.append('#include "text/unicode_data.h"')
    out.append("")
    out.append("namespace ulra::unicode_data {")
    out.append("")
    out.append('const char* const kUcdVersion = "%s";' % UCD_VERSION)
    out.append('const char* const kPackedAlphabet = "%s";' % ALPHABET)
    out.append("")
    for name, vals in (("kLineBreakPacked", line), ("kBidiPacked", bidi), ("kGraphemePacked", graph)):
        out.append("const char* const %s =" % name)
        for chunk in pack(ranges_of(vals)):
            out.append('    "%s"' % chunk)
        out.append("    ;")
        out.append("")
    out.append("const int kBracketCount = %d;" % len(brackets))
    out.append("const int kBrackets[][3] = {")
    for a, b, t in brackets:
        out.append("    {0x%04X, 0x%04X, %d}," % (a, b, t))
    out.append("};")
    out.append("")
    out.append("const int kMirrorCount = %d;" % len(mirror_list))
    out.append("const int kMirrors[][2] = {")
    for i in range(0, len(mirror_list), 4):
        out.append("    " + " ".join("{0x%04X, 0x%04X}," % m for m in mirror_list[i:i + 4]))
    out.append("};")
    out.append("")
    out.append("}  // namespace ulra::unicode_data")
    with open(OUT, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")
    print("wrote", OUT, "ranges:", len(ranges_of(line)), len(ranges_of(bidi)), len(ranges_of(graph)),
          "brackets:", len(brackets), "mirrors:", len(mirror_list))


if __name__ == "__main__":
    main()
