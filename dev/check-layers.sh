#!/usr/bin/env bash
# Subsystems depend one way: each source may include only the subsystems that dev/layers.txt
# lets its own subsystem include, and the table lets a subsystem include only those in lower
# layers (an "except" line tolerates one upward include until it is undone). Fails naming the
# file, the line and the rule it breaks.
# Usage: dev/check-layers.sh [tree] (default: this checkout)
# VELMORA_PYTHON names the interpreter (default: python3 on PATH).
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
# -S: the check needs only the standard library, and site start-up costs at every run.
exec "${VELMORA_PYTHON:-python3}" -S - "$root" <<'PY'
import os
import re
import sys

root = sys.argv[1]
table_path = os.path.join(root, "dev", "layers.txt")
sources = os.path.join(root, "app", "Sources", "DrevaltApp")
table_name = os.path.relpath(table_path, root)
errors = []

# The table: "layer <n>" opens a layer; "<Subsystem>: <Other> …" names a subsystem of that
# layer and what it may include; "except <Subsystem>: <Other> …" tolerates upward includes.
layer_of = {}
allowed = {}
excepted = {}
where = {}
layer = None
with open(table_path, encoding="utf-8") as table:
    for number, raw in enumerate(table, 1):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        words = line.split()
        if words[0] == "layer" and len(words) == 2 and words[1].isdigit():
            if layer is not None and int(words[1]) <= layer:
                errors.append(f"{table_name}:{number}: layer {words[1]} does not come after layer {layer}")
            layer = int(words[1])
            continue
        exception = words[0] == "except"
        if exception:
            line = line[len("except"):].strip()
        name, colon, rest = line.partition(":")
        name = name.strip()
        if not colon or not re.fullmatch(r"\w+", name):
            errors.append(f"{table_name}:{number}: expected 'Subsystem: Other …', 'except Subsystem: Other …' or 'layer N'")
            continue
        others = rest.split()
        if exception:
            excepted.setdefault(name, {}).update({other: number for other in others})
            continue
        if layer is None:
            errors.append(f"{table_name}:{number}: {name} comes before the first layer line")
            continue
        if name in layer_of:
            errors.append(f"{table_name}:{number}: {name} is listed twice (first on line {where[name]})")
            continue
        layer_of[name] = layer
        allowed[name] = {other: number for other in others}
        where[name] = number

# A subsystem may depend only on lower layers: that keeps the graph free of cycles.
for name, others in allowed.items():
    for other, number in others.items():
        if other not in layer_of:
            errors.append(f"{table_name}:{number}: {name} may include {other}, which the table does not list")
        elif layer_of[other] >= layer_of[name]:
            errors.append(f"{table_name}:{number}: {name} (layer {layer_of[name]}) may include only lower layers, "
                          f"not {other} (layer {layer_of[other]}); an upward include is an 'except' line")
for name, others in excepted.items():
    for other, number in others.items():
        if name not in layer_of or other not in layer_of:
            errors.append(f"{table_name}:{number}: the exception {name} -> {other} names a subsystem the table does not list")

folders = sorted(entry for entry in os.listdir(sources) if os.path.isdir(os.path.join(sources, entry)))
for folder in folders:
    if folder not in layer_of:
        errors.append(f"{os.path.relpath(os.path.join(sources, folder), root)}/: subsystem missing from {table_name}")

include = re.compile(r'^\s*#\s*include\s*["<]([^">/]+)/')
used_exceptions = set()
for folder in folders:
    if folder not in layer_of:
        continue
    for directory, dirs, files in os.walk(os.path.join(sources, folder)):
        dirs.sort()
        for file in sorted(files):
            path = os.path.join(directory, file)
            rel = os.path.relpath(path, root)
            try:
                with open(path, encoding="utf-8", errors="replace") as source:
                    lines = source.readlines()
            except OSError:
                continue
            for number, text in enumerate(lines, 1):
                match = include.match(text)
                if not match:
                    continue
                other = match.group(1)
                if other == folder or other not in layer_of:
                    continue
                if other in allowed[folder]:
                    continue
                if other in excepted.get(folder, {}):
                    used_exceptions.add((folder, other))
                    continue
                if layer_of[other] >= layer_of[folder]:
                    rule = (f"{folder} (layer {layer_of[folder]}) may not include {other} (layer {layer_of[other]}): "
                            f"subsystems include only lower layers")
                else:
                    rule = (f"{folder} may include only {' '.join(sorted(allowed[folder])) or 'no other subsystem'} "
                            f"({table_name}:{where[folder]})")
                errors.append(f"{rel}:{number}: {text.strip()}: {rule}")

# An exception nothing needs any more is one to delete from the table.
for name, others in sorted(excepted.items()):
    for other, number in sorted(others.items()):
        if (name, other) not in used_exceptions and name in layer_of and other in layer_of:
            print(f"{table_name}:{number}: note: no include of {other} in {name} is left; delete the exception",
                  file=sys.stderr)

if errors:
    for error in errors:
        print(error, file=sys.stderr)
    sys.exit(1)
PY
