#!/usr/bin/env python3
"""Reads a command's --json output with Python's own json module and checks that it says what
the same command's text output says. Usage: json_vs_text.py KIND TEXT_OUT JSON_ERR JSON_OUT (JSON_ERR: standard error of the --json
run, whose message the "error" member must repeat).
Exit 0 when they agree; otherwise the first difference on standard error."""
import json
import re
import sys


def fail(msg):
    sys.stderr.write(msg + "\n")
    sys.exit(1)


def json_name(text):
    return re.sub(r"[^a-z0-9]+", "_", text.lower()).strip("_")


def number_or_none(text):
    return None if text == "-" else int(text)


def check_info(lines, doc):
    seen = 0
    for line in lines:
        key, _, value = line.partition(": ")
        if key.startswith("PARAM.SFO "):
            got = doc["param_sfo"][key[len("PARAM.SFO "):]]
        else:
            got = doc[json_name(key)]
            seen += 1
        if str(got) != value:
            fail("info %r: text %r, json %r" % (key, value, got))
    groups = sum(1 for v in doc.values() if isinstance(v, dict))
    if seen + groups != len(doc):
        fail("info: json has members the text lacks: %r" % doc)


def check_ls(lines, docs):
    if len(lines) != len(docs):
        fail("ls: %d text lines, %d json lines" % (len(lines), len(docs)))
    for line, doc in zip(lines, docs):
        kind, lba, size, time, path = line.split("\t")
        # "x" in the text: a file in Form 2 sectors, a file to JSON with form2 set.
        want = {"type": "f" if kind == "x" else kind, "lba": int(lba), "size": int(size), "time": time,
                "path": path, "form2": kind == "x"}
        if doc != want:
            fail("ls: text %r, json %r" % (want, doc))


def check_diff(lines, docs):
    if len(lines) != len(docs):
        fail("diff: %d text lines, %d json lines" % (len(lines), len(docs)))
    for line, doc in zip(lines, docs):
        cols = line.split("\t")
        want = {"kind": cols[0], "path": None if cols[1] == "-" else cols[1],
                "old_size": number_or_none(cols[2]), "new_size": number_or_none(cols[3]),
                "old_lba": number_or_none(cols[4]), "new_lba": number_or_none(cols[5]),
                "note": cols[6] if len(cols) > 6 else None}
        if doc != want:
            fail("diff: text %r, json %r" % (want, doc))


def check_check(lines, doc):
    problems = []
    raw = None
    for line in lines:
        m = re.fullmatch(r"(\d+) folders, (\d+) files checked", line)
        if m:
            if (doc["folders"], doc["files"]) != (int(m.group(1)), int(m.group(2))):
                fail("check: %r against %r" % (line, doc))
            continue
        m = re.fullmatch(r"(\d+) raw sectors verified", line)
        if m:
            raw = int(m.group(1))
            continue
        if re.fullmatch(r"no problems found|\d+ problems? found", line):
            continue
        problems.append(line)
    if doc["raw_sectors_verified"] != raw:
        fail("check: raw sectors %r, json %r" % (raw, doc["raw_sectors_verified"]))
    got = ["%s: %s" % (p["what"], p["reason"]) for p in doc["problems"]]
    if got != problems:
        fail("check problems: text %r, json %r" % (problems, got))


PLAN_LINE = re.compile(r"(file|folder) (.*) (new|stays|grows in place|shrinks in place|moves): "
                       r"(?:sector (\d+), (\d+) bytes -> )?sector (\d+), (\d+) bytes")


def check_plan(lines, doc):
    entries = [line for line in lines if PLAN_LINE.fullmatch(line)]
    if len(entries) != len(doc["lines"]):
        fail("plan: %d text lines, %d json lines" % (len(entries), len(doc["lines"])))
    for line, item in zip(entries, doc["lines"]):
        m = PLAN_LINE.fullmatch(line)
        want = {"what": m.group(1), "path": m.group(2), "plan": m.group(3),
                "old_lba": int(m.group(4)) if m.group(4) else None,
                "old_size": int(m.group(5)) if m.group(5) else None,
                "new_lba": int(m.group(6)), "new_size": int(m.group(7))}
        if item != want:
            fail("plan: text %r, json %r" % (want, item))
    figures = dict(line.split(": ") for line in lines if not PLAN_LINE.fullmatch(line))
    if int(figures["image grows by"].split()[0]) != doc["image_grows_by"]:
        fail("plan: growth differs")
    for key in ("total sectors", "free sectors", "free runs", "largest free run"):
        if int(figures[key]) != doc[json_name(key)]:
            fail("plan: %s differs" % key)
    if len(figures) != len(doc) - 1:
        fail("plan: figures %r against %r" % (figures, doc))


def check_error(text_err, doc):
    if set(doc) != {"error"} or not doc["error"]:
        fail("error: %r" % doc)
    # One line on standard error: the program's name, then the same text.
    line = doc["error"] if doc["error"].startswith("zolt_umd") else "zolt_umd: " + doc["error"]
    if not text_err.startswith(line + "\n") or "\r" in text_err:
        fail("error: stderr %r does not start with %r" % (text_err, doc["error"]))


def main():
    kind, text_out, json_err, json_out = sys.argv[1:]
    text = open(text_out, encoding="utf-8").read()
    err = open(json_err, encoding="utf-8", newline="").read()
    raw_json = open(json_out, encoding="utf-8").read()
    lines = text.splitlines()
    if kind in ("ls", "diff"):
        docs = [json.loads(line) for line in raw_json.splitlines()]
        (check_ls if kind == "ls" else check_diff)(lines, docs)
        return
    doc = json.loads(raw_json)  # exactly one document: trailing text fails here
    {"info": check_info, "check": check_check, "plan": check_plan,
     "error": lambda _, d: check_error(err, d)}[kind](lines, doc)


main()
