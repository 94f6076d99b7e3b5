#!/usr/bin/env python3
"""Every text the code marks with ZT or ZT_NOOP has its translation: a Chinese one in
po/en.po, any other in po/zh_CN.po. A catalogue entry no marked text asks for any more, or
one left fuzzy (msgfmt drops those), is reported too.
    check_catalogues.py SOURCE_ROOT"""
import ast
import re
import subprocess
import sys
from pathlib import Path


def read_po(text):
    """(msgid, msgstr, flags) of every entry but the header, from a PO text."""
    entries, cur, field, flags = [], {}, None, set()

    def flush():
        if "msgid" in cur:
            entries.append((cur["msgid"], cur.get("msgstr", ""), set(flags)))

    for line in text.splitlines() + [""]:
        line = line.strip()
        if not line:
            flush()
            cur, field, flags = {}, None, set()
        elif line.startswith("#,"):
            flags.update(f.strip() for f in line[2:].split(","))
        elif line.startswith("#"):
            continue
        elif line.startswith('"'):
            cur[field] += ast.literal_eval(line)
        else:
            field, _, value = line.partition(" ")
            cur[field] = ast.literal_eval(value)
    return [e for e in entries if e[0]]


def has_chinese(text):
    return re.search(r"[\u3000-\u303f\u4e00-\u9fff\uff00-\uffef]", text) is not None


def main():
    root = Path(sys.argv[1])
    sources = sorted(str(p) for ext in ("cpp", "h") for p in (root / "src").rglob("*." + ext))
    pot = subprocess.run(
        ["xgettext", "--from-code=UTF-8", "--language=C++", "-k", "-kZT", "-kZT_NOOP",
         "--no-location", "-o", "-"] + sources,
        check=True, capture_output=True, text=True).stdout
    marked = {e[0] for e in read_po(pot)}
    problems = []
    for name, wants_chinese_ids in (("en.po", True), ("zh_CN.po", False)):
        catalogue = {e[0]: e for e in read_po((root / "po" / name).read_text(encoding="utf-8"))}
        for msgid in sorted(m for m in marked if has_chinese(m) == wants_chinese_ids):
            entry = catalogue.get(msgid)
            if entry is None or not entry[1]:
                problems.append(f"{name}: no translation of {msgid!r}")
            elif "fuzzy" in entry[2]:
                problems.append(f"{name}: fuzzy translation of {msgid!r}")
        for msgid in sorted(set(catalogue) - marked):
            problems.append(f"{name}: stale entry {msgid!r} (no marked text in src/ any more)")
        for msgid in sorted(m for m in catalogue if has_chinese(m) != wants_chinese_ids and m in marked):
            problems.append(f"{name}: {msgid!r} belongs in the other catalogue")
    for p in problems:
        print(p)
    print(f"{len(marked)} marked texts, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
