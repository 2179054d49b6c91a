# SPDX-License-Identifier: GPL-3.0-or-later
"""Reads an exported file back independently of the program and prints it as JSON.

xlsx PATH: {"sheets": [names], "cells": {"A1": {"type": t, "value": v, "formula": bool}},
            "widths": {"1": width}} for the first sheet; type is "s" for a
            string (shared or inline), "n" for a number, or the cell's own t.
csv PATH:  the records as a list of lists of strings.
"""
import csv
import json
import sys
import xml.etree.ElementTree as ET
import zipfile

NS = {"m": "http://schemas.openxmlformats.org/spreadsheetml/2006/main"}
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}id"


def text_of(element):
    return "".join(t.text or "" for t in element.iter("{%s}t" % NS["m"]))


def read_xlsx(path):
    with zipfile.ZipFile(path) as book:
        workbook = ET.fromstring(book.read("xl/workbook.xml"))
        sheets = workbook.findall("m:sheets/m:sheet", NS)
        rels = ET.fromstring(book.read("xl/_rels/workbook.xml.rels"))
        targets = {r.get("Id"): r.get("Target") for r in rels}
        first = "xl/" + targets[sheets[0].get(REL)].lstrip("/").replace("xl/", "", 1)
        shared = []
        if "xl/sharedStrings.xml" in book.namelist():
            strings = ET.fromstring(book.read("xl/sharedStrings.xml"))
            shared = [text_of(si) for si in strings.findall("m:si", NS)]
        sheet = ET.fromstring(book.read(first))
    cells = {}
    for c in sheet.iter("{%s}c" % NS["m"]):
        kind = c.get("t", "n")
        v = c.find("m:v", NS)
        value = v.text if v is not None else None
        if kind == "s":
            value = shared[int(value)]
        elif kind == "inlineStr":
            kind, value = "s", text_of(c.find("m:is", NS))
        cells[c.get("r")] = {"type": kind, "value": value,
                             "formula": c.find("m:f", NS) is not None}
    widths = {}
    for col in sheet.iter("{%s}col" % NS["m"]):
        if col.get("width") is not None:
            for n in range(int(col.get("min")), int(col.get("max")) + 1):
                widths[str(n)] = float(col.get("width"))
    return {"sheets": [s.get("name") for s in sheets], "cells": cells, "widths": widths}


def read_csv(path):
    with open(path, newline="", encoding="utf-8", errors="strict") as f:
        return list(csv.reader(f, strict=True))


if __name__ == "__main__":
    kind, path = sys.argv[1], sys.argv[2]
    result = read_xlsx(path) if kind == "xlsx" else read_csv(path)
    json.dump(result, sys.stdout)
