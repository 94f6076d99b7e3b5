#!/usr/bin/env python3
"""Checks --json output against the field list of the manual page's JSON OUTPUT section.
Usage: json_schema.py MANPAGE DOC=FILE... (DOC: a subsection of JSON OUTPUT, such as info; FILE:
one JSON document a line, as the command printed it).

Every member must be listed, in the listed order, with a value of a listed type, and every
listed member must be there; an array's elements are listed as NAME[]. After all files, every
subsection must have been given and every listed field met at least once, so that the page
lists nothing the program no longer prints. Exit 0 when all holds; otherwise every fault on
standard error."""
import json
import re
import sys

FIELD = re.compile(r'^\.BR (\S+) " \(([^)]*)\)"$')
TYPES = {
    "number": lambda v: isinstance(v, (int, float)) and not isinstance(v, bool),
    "string": lambda v: isinstance(v, str),
    "path": lambda v: isinstance(v, str) and v.startswith("/"),
    "boolean": lambda v: isinstance(v, bool),
    "null": lambda v: v is None,
    "object": lambda v: isinstance(v, dict),
    "array": lambda v: isinstance(v, list),
}

faults = []


def read_manual(path):
    """{document: {field: [types]}}, fields in the page's order."""
    docs = {}
    doc = None
    after_tp = False
    in_section = False
    for n, line in enumerate(open(path, encoding="utf-8").read().splitlines(), 1):
        if line.startswith(".SH "):
            in_section = line == ".SH JSON OUTPUT"
            continue
        if not in_section:
            continue
        if line.startswith(".SS "):
            doc = line[4:].strip('"')
            docs[doc] = {}
        elif line == ".TP":
            after_tp = True
            continue
        elif after_tp:
            m = FIELD.match(line)
            if not m or doc is None:
                faults.append("%s:%d: a field of JSON OUTPUT must read .BR NAME \" (TYPE)\": %r" % (path, n, line))
            else:
                name = m.group(1).replace("\\-", "-")
                types = m.group(2).split(" or ")
                for t in types:
                    if t not in TYPES:
                        faults.append("%s:%d: %s: unknown type %r" % (path, n, name, t))
                docs[doc][name] = types
        after_tp = False
    if not docs:
        faults.append("%s: no JSON OUTPUT section with subsections" % path)
    return docs


def parent_of(name):
    if name.endswith("[]"):
        return name[:-2]
    return name.rsplit(".", 1)[0] if "." in name else ""


def member_path(parent, key):
    return key if parent == "" else parent + "." + key


def check_value(doc, fields, seen, path, value):
    seen.add(path)
    types = fields.get(path)
    if types is None:
        faults.append("%s: %s is not listed in the manual" % (doc, path))
        return
    if not any(TYPES[t](value) for t in types if t in TYPES):
        faults.append("%s: %s is %r, the manual says %s" % (doc, path, value, " or ".join(types)))
        return
    if isinstance(value, dict):
        check_object(doc, fields, seen, path, value)
    elif isinstance(value, list):
        for item in value:
            check_value(doc, fields, seen, path + "[]", item)


def check_object(doc, fields, seen, path, obj):
    listed = [n for n in fields if parent_of(n) == path and not n.endswith("[]")]
    got = [member_path(path, k) for k in obj]
    if got != listed:
        extra = [k for k in got if k not in listed]
        missing = [k for k in listed if k not in got]
        what = "not listed %r, missing %r" % (extra, missing) if extra or missing else "order differs"
        faults.append("%s: members of %s: %s\n  printed %r\n  listed  %r" % (doc, path or "the document", what, got, listed))
    for key, value in obj.items():
        check_value(doc, fields, seen, member_path(path, key), value)


def main():
    manual = read_manual(sys.argv[1])
    seen = {doc: set() for doc in manual}
    for arg in sys.argv[2:]:
        doc, _, name = arg.partition("=")
        if doc not in manual:
            faults.append("%s: no such subsection of JSON OUTPUT" % doc)
            continue
        lines = open(name, encoding="utf-8").read().splitlines()
        if not lines:
            faults.append("%s: %s printed nothing" % (doc, name))
        for line in lines:
            value = json.loads(line)
            if not isinstance(value, dict):
                faults.append("%s: a document is no object: %r" % (doc, line))
                continue
            check_object(doc, manual[doc], seen[doc], "", value)
    for doc, fields in manual.items():
        if not seen[doc]:
            faults.append("%s: no output of the tests is this document" % doc)
            continue
        for name in fields:
            if name not in seen[doc]:
                faults.append("%s: %s is listed but no output of the tests holds it" % (doc, name))
    for fault in faults:
        sys.stderr.write(fault + "\n")
    sys.exit(1 if faults else 0)


main()
