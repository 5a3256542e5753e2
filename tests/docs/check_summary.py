#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Validates the summary documents of many runs against docs/summary.schema.json.

Usage: check_summary.py SCHEMA PROGRAM

PROGRAM prints one summary per line (every built-in's runs and test
handlers' runs). Each must be valid under the schema (JSON Schema draft
2020-12, with Debian's python3-jsonschema of the system's /usr/bin/python3)
and list its members in the order of the schema's "properties".
"""

import json
import subprocess
import sys

try:
    import jsonschema
except ImportError:
    sys.exit("check_summary: python3-jsonschema is missing (scripts/setup.sh installs it)")


def main():
    schema_path, program = sys.argv[1], sys.argv[2]
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    order = list(schema["properties"])

    proc = subprocess.run([program], capture_output=True, text=True, timeout=120)
    if proc.returncode != 0:
        sys.exit(f"check_summary: {program} failed ({proc.returncode}):\n{proc.stderr}")
    lines = [line for line in proc.stdout.splitlines() if line]
    if not lines:
        sys.exit(f"check_summary: {program} printed no summary")

    bad = 0
    for n, line in enumerate(lines, 1):
        doc = json.loads(line)
        problems = [f"{'/'.join(map(str, e.absolute_path)) or '(root)'}: {e.message}"
                    for e in validator.iter_errors(doc)]
        if list(doc) != order:
            problems.append(f"members out of order: {list(doc)}")
        if problems:
            bad += 1
            print(f"summary {n} ({doc.get('handler')}): {line[:300]}")
            for p in problems:
                print(f"  {p}")
    print(f"check_summary: {len(lines) - bad} of {len(lines)} summaries valid")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
