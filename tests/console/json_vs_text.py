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


def refused(items):
    return ", ".join(items) + ", writes refused"


def info_text(doc):
    """The text lines info prints, told by its JSON document alone."""
    mode = doc["sector_mode"]
    if (doc["sector_format"], mode is None) not in ((2048, True), (2352, False)):
        fail("info: sector_format %r with sector_mode %r" % (doc["sector_format"], mode))
    lines = ["sector format: " + ("2048" if mode is None else "raw Mode %d" % mode)]
    if doc["container"] is not None:
        lines.append("container: " + doc["container"] + ("" if doc["container_writable"] else ", writes refused"))
        lines += ["block size: %d" % doc["block_size"], "blocks plain: %d" % doc["blocks_plain"],
                  "blocks compressed: %d" % doc["blocks_compressed"], "ratio: %.1f%%" % doc["ratio"]]
    lines += ["system identifier: " + doc["system_identifier"], "volume identifier: " + doc["volume_identifier"],
              "file structure version: %d" % doc["file_structure_version"],
              "UMD: " + ("yes" if doc["umd"] else "no (%s), writes refused" % doc["umd_refusal"]),
              "volume descriptors: " + ", ".join("%d %s" % (d["lba"], d["name"]) for d in doc["volume_descriptors"]),
              "other trees: " + (refused(doc["other_trees"]) if doc["other_trees"] else "none"),
              "other file system: " + (refused([doc["other_file_system"]]) if doc["other_file_system"] else "none")]
    if doc["missing_sectors"]:
        lines.append("image file: shorter than its volume, %d sectors missing, writes refused" % doc["missing_sectors"])
    if doc["files_on_volume_structures"]:
        lines.append("files on volume structures: " + refused(
            "%s on %s (sector %d)" % (o["path"], o["on"], o["lba"]) for o in doc["files_on_volume_structures"]))
    if doc["files_past_volume_end"]:
        lines.append("files past the volume's end: " + refused(doc["files_past_volume_end"]))
    lines += ["%s: %d" % (key, doc[json_name(key)])
              for key in ("total sectors", "free sectors", "free runs", "largest free run")]
    undo = doc["undo_data"]
    if undo is None:
        lines.append("undo data: none")
    elif undo["usable"]:
        lines.append("undo data: %d bytes, undo restores the image as before its last change" % undo["bytes"])
    else:
        lines.append("undo data: unusable: " + undo["problem"])
    if doc["param_sfo"] is None:
        lines.append("PARAM.SFO: " + doc["param_sfo_problem"])
    for e in (doc["param_sfo"] or {"entries": []})["entries"]:
        value = e["value"]
        if value is None:
            value = "(%d bytes of format 0x%04X)" % (e["length"], e["format"])
        lines.append("PARAM.SFO %s: %s" % (e["key"], value))
    if doc["umd_data_bin_disc_identifier"] is None:
        lines.append("UMD_DATA.BIN: " + doc["umd_data_bin_problem"])
    else:
        lines.append("UMD_DATA.BIN disc identifier: " + doc["umd_data_bin_disc_identifier"])
    return lines


def check_info(lines, doc):
    want = info_text(doc)
    if want != lines:
        fail("info: text %r\njson says %r" % (lines, want))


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
    counts = {"raw sectors": None, "blocks": None}
    for line in lines:
        m = re.fullmatch(r"(\d+) folders, (\d+) files checked", line)
        if m:
            if (doc["folders"], doc["files"]) != (int(m.group(1)), int(m.group(2))):
                fail("check: %r against %r" % (line, doc))
            continue
        m = re.fullmatch(r"(\d+) (raw sectors|blocks) verified", line)
        if m:
            counts[m.group(2)] = int(m.group(1))
            continue
        if re.fullmatch(r"no problems found|\d+ problems? found", line):
            continue
        problems.append(line)
    if (doc["raw_sectors_verified"], doc["blocks_verified"]) != (counts["raw sectors"], counts["blocks"]):
        fail("check: verified %r, json %r" % (counts, doc))
    got = ["%s: %s" % (p["what"], p["reason"]) for p in doc["problems"]]
    if got != problems:
        fail("check problems: text %r, json %r" % (problems, got))
    # The typed members say what "what" says.
    for p in doc["problems"]:
        told = p["path"] if p["path"] is not None else \
            "sector %d" % p["sector"] if p["sector"] is not None else \
            "block %d" % p["block"] if p["block"] is not None else "image file"
        if told != p["what"]:
            fail("check: %r" % p)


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
    figures = dict(line.split(": ", 1) for line in lines if not PLAN_LINE.fullmatch(line))
    if int(figures["image grows by"].split()[0]) != doc["image_grows_by"]:
        fail("plan: growth differs")
    for key in ("total sectors", "free sectors", "free runs", "largest free run"):
        if int(figures[key]) != doc[json_name(key)]:
            fail("plan: %s differs" % key)
    stored = doc["stored"]
    if stored is not None:
        way = "rewritten in place" if stored["in_place"] else \
            "packed anew, every block from block %d on rewritten (%d bytes)" % (stored["from_block"], stored["bytes"])
        stored = "%s, %d blocks %s" % (stored["container"], stored["blocks"], way)
    if figures.get("stored") != stored:
        fail("plan: stored %r against %r" % (figures.get("stored"), doc["stored"]))
    if len(figures) != len(doc) - 1 - (stored is None):
        fail("plan: figures %r against %r" % (figures, doc))


def check_convert(lines, doc):
    want = []
    if doc["user_data_only"]:
        want.append("raw sectors of %s: only their 2048 user bytes a sector were kept" % doc["input_kind"])
    line = "%s -> %s: %d bytes -> %d bytes" % (doc["input_kind"], doc["output_kind"], doc["bytes_in"], doc["bytes_out"])
    if doc["ratio"] is not None:
        line += " (%.1f%%)" % doc["ratio"]
    if doc["blocks"] is not None:
        line += ", %d blocks, %d stored plain" % (doc["blocks"], doc["blocks_plain"])
    want.append(line)
    if want != lines:
        fail("convert: text %r, json says %r" % (lines, want))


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
    {"info": check_info, "check": check_check, "plan": check_plan, "convert": check_convert,
     "error": lambda _, d: check_error(err, d)}[kind](lines, doc)


main()
