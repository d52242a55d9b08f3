#!/usr/bin/env bash
# Two headers that define one class or struct name in one namespace break the one-definition
# rule: the linker keeps either's inline functions and layout, unseen. Fails naming both files.
# Usage: dev/check-one-definition.sh [tree] (default: this checkout)
# VELMORA_PYTHON names the interpreter (default: python3 on PATH).
set -euo pipefail
root="$(cd "${1:-$(dirname "$0")/..}" && pwd)"
# -S: the check needs only the standard library, and site start-up costs at every run.
exec "${VELMORA_PYTHON:-python3}" -S - "$root" <<'PY'
import os
import re
import sys

root = sys.argv[1]
folders = ("app", "ruzoda", "platform", "fileprovider")
headers = (".h", ".hpp", ".hh")

# Comments, string and character literals, and preprocessor lines carry no definitions.
strip = re.compile(
    r'//[^\n]*|/\*.*?\*/|R"([^(\s]{0,16})\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'|^[ \t]*#(?:[^\n]*\\\n)*[^\n]*',
    re.S | re.M)
token = re.compile(r'[A-Za-z_]\w*|::|"|[{};:<>()\[\],=]')


def blank(match):
    text = match.group(0)
    return '""' if text.startswith(('"', 'R"')) else '\n' * text.count('\n')


def definitions(text):
    """(scope, name) of each named class or struct defined at namespace or class scope."""
    tokens = token.findall(strip.sub(blank, text))
    found = []
    scopes = []  # (name, counts) per open brace; name None for a block nothing is defined in
    pending = None  # the scope the next '{' opens
    i = 0
    while i < len(tokens):
        t = tokens[i]
        if t == "namespace":
            j, parts = i + 1, []
            while j < len(tokens) and tokens[j] not in ("{", ";", "="):
                if tokens[j] != "::" and tokens[j] != "inline":
                    parts.append(tokens[j])
                j += 1
            if j < len(tokens) and tokens[j] == "{":
                pending = ("ns", "::".join(parts) if parts else None)
                i = j
                continue
            i = j
        elif t == "extern" and i + 1 < len(tokens) and tokens[i + 1] == '"':
            j = i + 1
            while j < len(tokens) and tokens[j] == '"':
                j += 1
            if j < len(tokens) and tokens[j] == "{":
                pending = ("transparent", None)
            i = j
            continue
        elif t in ("class", "struct") and (i == 0 or tokens[i - 1] not in ("enum", "friend", "<", ",")):
            j = i + 1
            while j < len(tokens) and tokens[j] in ("alignas", "[", "]", "(", ")"):
                j += 1
            name = tokens[j] if j < len(tokens) and re.match(r'[A-Za-z_]\w*$', tokens[j]) else None
            k = j + 1 if name else j
            # Qualified names (A::B) define a member declared elsewhere; keep the last part.
            while name and k + 1 < len(tokens) and tokens[k] == "::":
                name, k = tokens[k + 1], k + 2
            nxt = tokens[k] if k < len(tokens) else ""
            if nxt == "final":
                nxt = tokens[k + 1] if k + 1 < len(tokens) else ""
            if name and nxt in ("{", ":") and not any(kind == "block" for _, kind in scopes):
                while k < len(tokens) and tokens[k] not in ("{", ";"):
                    k += 1
                if k < len(tokens) and tokens[k] == "{":
                    scope = "::".join(s for s, kind in scopes if kind != "transparent" and s)
                    found.append((scope, name))
                    pending = ("class", name)
                    i = k
                    continue
            i = k if name else j
            continue
        elif t == "{":
            if pending and pending[0] == "ns":
                scopes.append((pending[1] or "(anonymous)", "ns"))
            elif pending and pending[0] == "class":
                scopes.append((pending[1], "class"))
            elif pending:
                scopes.append(("", "transparent"))
            else:
                scopes.append((None, "block"))
            pending = None
            i += 1
        elif t == "}":
            if scopes:
                scopes.pop()
            i += 1
        else:
            if t == ";":
                pending = None
            i += 1
    # Anonymous namespaces belong to each file alone.
    return [(s, n) for s, n in found if "(anonymous)" not in s.split("::")]


seen = {}
clashes = []
for folder in folders:
    base = os.path.join(root, folder)
    for directory, subdirs, files in os.walk(base):
        subdirs[:] = sorted(d for d in subdirs if not d.startswith("."))
        for name in sorted(files):
            if not name.endswith(headers):
                continue
            path = os.path.join(directory, name)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            relative = os.path.relpath(path, root)
            for key in sorted(set(definitions(text))):
                if key in seen:
                    clashes.append((key, seen[key], relative))
                else:
                    seen[key] = relative

for (scope, name), first, second in clashes:
    where = f"namespace {scope}" if scope else "the global namespace"
    print(f"{name} ({where}) is defined in both {first} and {second}", file=sys.stderr)
if clashes:
    print("a fake is named <Name>Fake and implements the interface <Name>: give each name one definition",
          file=sys.stderr)
    sys.exit(1)
PY
