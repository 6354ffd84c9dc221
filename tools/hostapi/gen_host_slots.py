#!/usr/bin/env python3
"""Generates the Host slot declarations and their generated companions.

Input: a markdown table with one row per slot:
  | Slot | Operation | Arguments -> result | Contract | Without a host | Family |
Usage: gen_host_slots.py TABLE.md REPO_ROOT

It rewrites, in place:
  ulra/src/hostapi/host.h            the region between the SLOTS markers
  ulra/testing/test_host_slots.inc   TestHost's slot members and overrides (declarations)
  ulra/testing/test_host_slots.cpp   TestHost's overrides (definitions)
  ulra/tests/hostapi/no_host_cases.inc  one case per slot: call a fresh no_host, check the default
and writes tools/hostapi/slots.tsv, the parsed slot list the other outputs came from.
The table's 282 slots come first; ADDED_SLOTS follow them in the same form.
"""
import re
import sys
from pathlib import Path

ROW = re.compile(r"^\| (\d+) \| `Host::(\w+)` \| (.*?) \| (.*) \| (.*?) \| [\d.]+ \|$")

# Slots computed by the interface itself: declared here, defined in host.cpp.
COMPUTED = {"run", "unix_to_now_ms", "request_frame_here", "run_script_step", "font_metrics_flag",
            "stream_place_lazy", "autospace_mode"}

# Argument lists that the generic reader cannot spell.
SPECIAL_ARGS = {
    "set_key_filter": [("KeyFilter", "filter")],
    "set_completion_handler": [("CompletionHandler", "handler")],
    "set_back_handler": [("BackHandler", "handler")],
    "set_app_state_handler": [("AppStateHandler", "handler")],
    "run": [("const String&", "title"), ("FrameFn", "frame"), ("PointerFn", "pointer"),
            ("WheelFn", "wheel"), ("KeyFn", "key"), ("TextFn", "text")],
    "stream_place_lazy": [("int32_t", "stream"), ("Object", "b"), ("const KeyMaker&", "make_key"),
                          ("double", "x"), ("double", "y"), ("double", "w"), ("double", "h")],
    "place_view": [("int32_t", "view"), ("double", "x"), ("double", "y"), ("double", "w"),
                   ("double", "h"), ("const ViewClip&", "clip"), ("bool", "shown")],
    "other_host_op_251": [("int32_t", c) for c in "abcdef"],
    "other_host_op_253": [("int32_t", c) for c in "abcdefghij"],
}

RESULTS = {"Int": "int32_t", "Bool": "bool", "Double": "double", "String": "String", "Bytes": "Bytes",
           "String?": "std::optional<String>", "(Int, Int)": "WordRange",
           "(String, String, Bytes)?": "std::optional<HostEvent>"}

RENAME = {"unix_ms": "unix_time"}

# Slots this build has beyond the table's, numbered on from it: the Linux desktop answers some
# questions only later (on the session bus), and the framework needs a slot to ask them.
ADDED_SLOTS = [
    dict(name="tray_state", args=[], ret="int32_t", default="0",
         contract="Tray: the notification-area icon: 0 not known yet, 1 shown, 2 none. A change "
                  "is told by the \"system\" event {\"tray\": \"shown\" or \"none\"}."),
]

# Slots where the test host behaves on its own (clock, frames, events, text measuring, callbacks);
# their builtin_* bodies are hand-written in test_host.cpp.
TEST_BUILTINS = {
    "run", "set_key_filter", "set_back_handler", "set_app_state_handler", "set_completion_handler",
    "now_ms", "unix_ms", "request_frame", "request_frame_here", "request_frame_after", "wake_after",
    "take_events", "next_event", "font_metrics", "shape_text", "glyph_run_id", "request_glyphs",
    "fetch_glyph", "env", "log_line", "modifier_keys", "current_window", "exit",
}


def arg_type(name, kind):
    if kind == "Int":
        return "int32_t"
    if kind == "Double":
        return "double"
    if kind == "Bool":
        return "bool"
    if kind == "String":
        return "const String&"
    if kind == "Bytes":
        return "std::span<uint8_t>" if name == "into" else "const Bytes&"
    if kind == "DoubleArray":
        return "std::span<double>" if name == "out" else "std::span<const double>"
    if kind == "IntArray":
        return "std::span<const int32_t>"
    if kind == "object":
        return "Object"
    raise SystemExit(f"unknown argument kind {kind!r} of {name}")


def parse(table_path):
    slots = []
    for line in Path(table_path).read_text(encoding="utf-8").splitlines():
        m = ROW.match(line)
        if not m:
            continue
        slot, name, sig, contract, default = m.groups()
        if "->" in sig and not sig.startswith("(filter") and not sig.startswith("(handler") \
                and "make_key" not in sig:
            args_text, result = sig.rsplit(" -> ", 1)
        elif sig.startswith("(handler: function(channel"):
            args_text, result = sig.rsplit(" -> ", 1)
        else:
            args_text, result = sig, None
        if name in SPECIAL_ARGS:
            args = SPECIAL_ARGS[name]
        else:
            inner = args_text.strip()[1:-1].strip()
            args = []
            if inner:
                for part in inner.split(", "):
                    pname, kind = [s.strip() for s in part.split(":")]
                    pname = RENAME.get(pname, pname)
                    args.append((arg_type(pname, kind), pname))
        ret = RESULTS[result] if result else "void"
        slots.append(dict(slot=int(slot), name=name, args=args, ret=ret, default=default.strip(),
                          contract=contract.strip()))
    if len(slots) != 282 or [s["slot"] for s in slots] != list(range(282)):
        raise SystemExit(f"expected slots 0..281 in order, found {len(slots)}")
    for added in ADDED_SLOTS:
        slots.append(dict(added, slot=len(slots)))
    return slots


def default_expr(s):
    d, ret = s["default"], s["ret"]
    table = {"0": "0", "false": "false", "0.0": "0.0", "-1": "-1", "-1.0": "-1.0", "1.0": "1.0",
             "empty text": "String{}", "empty bytes": "Bytes{}", "none": "std::nullopt",
             "(-1, -1)": "WordRange{-1, -1}"}
    if d == "nothing":
        return None
    if d == "its last argument":
        return s["args"][-1][1]
    if d in table:
        return table[d]
    raise SystemExit(f"slot {s['slot']}: no default for {d!r}")


def uses_last_arg(s):
    return s["default"] == "its last argument"


def params(s, named=True):
    out = []
    for t, n in s["args"]:
        out.append(f"{t} {n}" if named else f"{t} /*{n}*/")
    return ", ".join(out)


def header_block(slots):
    lines = []
    for s in slots:
        sig_named = params(s, True)
        if s["name"] in COMPUTED:
            lines.append(f"  virtual {s['ret']} {s['name']}({sig_named});  // {s['slot']}")
            continue
        expr = default_expr(s)
        if expr is None:
            body = "{}"
            sig = params(s, False)
        elif uses_last_arg(s):
            sig = ", ".join((f"{t} /*{n}*/" if i < len(s["args"]) - 1 else f"{t} {n}")
                            for i, (t, n) in enumerate(s["args"]))
            body = f"{{ return {expr}; }}"
        else:
            sig = params(s, False)
            body = f"{{ return {expr}; }}"
        lines.append(f"  virtual {s['ret']} {s['name']}({sig}) {body}  // {s['slot']}")
    return "\n".join(lines)


def fn_type(s):
    return f"{s['ret']}({', '.join(t for t, _ in s['args'])})"


def test_host_decls(slots):
    out = ["// Generated with tools/hostapi/gen_host_slots.py; do not edit by hand.",
           "// Inside class TestHost: one override and one TestSlot per Host slot.", ""]
    out.append("struct Slots {")
    for s in slots:
        out.append(f"  TestSlot<{fn_type(s)}> {s['name']};")
    out.append("};")
    out.append("Slots slots;")
    out.append("")
    for s in slots:
        out.append(f"{s['ret']} {s['name']}({params(s)}) override;")
    out.append("")
    out.append("private:")
    for s in slots:
        out.append(f"{s['ret']} builtin_{s['name']}({params(s)});")
    out.append("public:")
    return "\n".join(out) + "\n"


def test_host_defs(slots):
    out = ["// Generated with tools/hostapi/gen_host_slots.py; do not edit by hand.",
           "// Each override logs its call, then answers the closure, else the value, else the",
           "// test host's own behaviour (builtin_*), else the no-host default.",
           '#include "ulra/testing/test_host.h"', "", "namespace ulra::testing {", ""]
    for s in slots:
        names = [n for _, n in s["args"]]
        call_args = ", ".join(names)
        arg_texts = " + std::string(\", \") + ".join(f"arg_text({n})" for n in names)
        # The arguments are written out only while the log is kept.
        arg_texts = f"keeps_log ? {arg_texts} : std::string()" if arg_texts else 'std::string()'
        out.append(f"{s['ret']} TestHost::{s['name']}({params(s)}) {{")
        out.append(f"  note_call({s['slot']}, \"{s['name']}\", {arg_texts});")
        out.append(f"  auto& over = slots.{s['name']};")
        ret_kw = "" if s["ret"] == "void" else "return "
        out.append(f"  if (over.fn) {{ {ret_kw}over.fn({call_args}); {'return; ' if s['ret'] == 'void' else ''}}}")
        if s["ret"] != "void":
            out.append("  if (over.value) return *over.value;")
        out.append(f"  {ret_kw}builtin_{s['name']}({call_args});")
        out.append("}")
        out.append("")
        if s["name"] not in TEST_BUILTINS:
            out.append(f"{s['ret']} TestHost::builtin_{s['name']}({params(s)}) {{")
            out.append(f"  {ret_kw}Host::{s['name']}({call_args});")
            out.append("}")
            out.append("")
    out.append("}  // namespace ulra::testing")
    return "\n".join(out) + "\n"


def sample_arg(t, n, idx):
    if t == "int32_t":
        return "7"
    if t == "double":
        return "2.5"
    if t == "bool":
        return "true"
    if t == "const String&":
        return 'String(u"press")' if n == "step" else 'String(u"x")'
    if t == "const Bytes&":
        return "Bytes{1, 2}"
    if t == "std::span<uint8_t>":
        return "c.bytes_out()"
    if t == "std::span<double>":
        return "c.doubles_out()"
    if t == "std::span<const double>":
        return "c.doubles_in()"
    if t == "std::span<const int32_t>":
        return "c.ints_in()"
    if t == "Object":
        return "nullptr"
    if t == "const ViewClip&":
        return "ViewClip{}"
    if t == "const KeyMaker&":
        return "c.key_maker()"
    if t in ("KeyFilter", "CompletionHandler", "BackHandler", "AppStateHandler"):
        return "nullptr"
    raise SystemExit(f"no sample for {t}")


def no_host_cases(slots):
    out = ["// Generated with tools/hostapi/gen_host_slots.py; do not edit by hand.",
           "// {slot, name, call}: each call runs one slot of a fresh no_host with sample arguments",
           "// and answers whether its answer is the slot's default and its out-arrays stayed untouched.", ""]
    for s in slots:
        if s["name"] == "run":
            continue  # ends the program: a death test of its own
        args = ", ".join(sample_arg(t, n, i) for i, (t, n) in enumerate(s["args"]))
        d = s["default"]
        call = f"h.{s['name']}({args})"
        if s["name"] == "unix_to_now_ms":
            check = f"return h.unix_to_now_ms(5.0) == 5.0 && c.untouched();"
        elif s["name"] == "run_script_step":
            check = (f"return {call} == String(u\"press: this host takes no such step of a script\")"
                     " && c.untouched();")
        elif s["name"] == "stream_place_lazy":
            check = f"{call}; return c.keys_made == 1 && c.untouched();"
        elif s["name"] == "stream_push_decode_only":
            check = (f"return h.stream_push_decode_only(7, Bytes{{1}}, true, 2.5, true) == true &&"
                     f" h.stream_push_decode_only(7, Bytes{{1}}, true, 2.5, false) == false && c.untouched();")
        elif d == "nothing":
            check = f"{call}; return c.untouched();"
        else:
            check = f"return {call} == {default_expr(s)} && c.untouched();"
        out.append(f"{{{s['slot']}, \"{s['name']}\", [](Host& h, SlotCase& c) {{ {check} }}}},")
    return "\n".join(out) + "\n"


# Facades with logic of their own, written by hand in facades.h.
LOGIC_FACADES = {"paste_begin", "notifications", "font_metrics_flag", "draw_offscreen",
                 "take_toast_activation", "perf_log_state", "stream_decoder_roles",
                 "keeps_instance_groups", "lists_flag", "shortcut_platform", "run"}
# Facades the framework defines with work of its own beside the call (window/frame_glue,
# input/pointer_events, paint/image_requests): a plain one too would be a second, different
# definition of the same function.
OWN_FACADES = {"wake_after", "set_back_enabled", "drop_image"}


def plain_facades(slots):
    out = ["#pragma once",
           "// Generated with tools/hostapi/gen_host_slots.py; do not edit by hand.",
           "// One facade per operation: call the installed host and hand back its answer unchanged.",
           '#include "hostapi/host.h"', "", "namespace ulra {", ""]
    for s in slots:
        if s["name"] in LOGIC_FACADES or s["name"] in OWN_FACADES:
            continue
        names = ", ".join(n for _, n in s["args"])
        caps = "&" if s["args"] else ""
        out.append(f"inline {s['ret']} host_{s['name']}({params(s)}) {{")
        out.append(f"  return host_call([{caps}](Host& the_host) {{ return the_host.{s['name']}({names}); }});")
        out.append("}")
    out.append("")
    out.append("}  // namespace ulra")
    return "\n".join(out) + "\n"


def replace_region(path, block):
    text = path.read_text(encoding="utf-8")
    begin, end = "  // BEGIN SLOTS (generated)\n", "  // END SLOTS\n"
    a, b = text.index(begin) + len(begin), text.index(end)
    path.write_text(text[:a] + block + "\n" + text[b:], encoding="utf-8")


def main():
    table, root = sys.argv[1], Path(sys.argv[2])
    slots = parse(table)
    with open(root / "tools/hostapi/slots.tsv", "w", encoding="utf-8") as f:
        f.write("slot\tname\tresult\targuments\twithout a host\n")
        for s in slots:
            f.write(f"{s['slot']}\t{s['name']}\t{s['ret']}\t{params(s)}\t{s['default']}\n")
    replace_region(root / "ulra/src/hostapi/host.h", header_block(slots))
    (root / "ulra/src/hostapi/plain_facades.h").write_text(plain_facades(slots), encoding="utf-8")
    (root / "ulra/testing/test_host_slots.inc").write_text(test_host_decls(slots), encoding="utf-8")
    (root / "ulra/testing/test_host_slots.cpp").write_text(test_host_defs(slots), encoding="utf-8")
    (root / "ulra/tests/hostapi/no_host_cases.inc").write_text(no_host_cases(slots), encoding="utf-8")


if __name__ == "__main__":
    main()
