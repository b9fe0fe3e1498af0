#!/usr/bin/env python3
"""Says how many tests a CTest run skipped, and why: each skipped test with
the reason it gave (the line of its output that says "skipped" or gtest's
message before its SKIPPED mark).

    ci-skipped.py JUNIT.xml     (ctest --output-junit JUNIT.xml)
"""
import sys
import xml.etree.ElementTree as ET


def reason(out):
    lines = [l.strip() for l in (out or "").splitlines() if l.strip()]
    for i, line in enumerate(lines):
        # gtest prints "FILE:LINE: Skipped", the message, then the mark.
        if line.startswith("[  SKIPPED ]") and i >= 1 and not lines[i - 1].startswith("["):
            return lines[i - 1]
    for line in lines:
        if "skipped" in line.lower():
            return line
    return "(no reason given)"


cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
skipped = [(c.get("name"), reason(c.findtext("system-out")))
           for c in cases if c.get("status") in ("notrun", "skipped") or c.find("skipped") is not None]
print("%d tests skipped" % len(skipped))
for name, why in skipped:
    print("  skipped %s: %s" % (name, why))
