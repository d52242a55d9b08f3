#!/usr/bin/env python3
"""Writes cmake/UnityClashes.cmake: for each file-local name (declared in an anonymous namespace
or static, at the left margin as this tree writes them) of a source, the other sources near it
that define the same name or use it. A unity batch holds no two such sources: a second
definition would not compile, and a use would silently find the other file's helper first.
Usage: dev/unity-clashes.py   (from anywhere in the tree; rewrites the file in place)"""
import collections, os, re, subprocess, sys

root = subprocess.run(['git', 'rev-parse', '--show-toplevel'], capture_output=True, text=True,
                      cwd=os.path.dirname(os.path.abspath(__file__))).stdout.strip()
os.chdir(root)
files = subprocess.run(['git', 'ls-files', '*.cpp'], capture_output=True, text=True).stdout.split()

# Sources that may meet in one target: the app's libraries, the tests (a test program also
# compiles sources of other test folders), a tool, the daemon's libraries.
def group(path):
    m = re.match(r'(app/Sources/DrevaltApp|app/Tests|app/Tools|ruzoda/\w[\w-]*/tests|ruzoda/p2p|ruzoda/ruzoda-core'
                 r'|fileprovider/tests|fileprovider|platform/[^/]+(?:/[^/]+)?|bench)', path)
    return m.group(1) if m else os.path.dirname(path)

keywords = {'if', 'for', 'while', 'return', 'switch', 'namespace', 'main', 'operator', 'sizeof', 'static_assert',
            'TEST', 'TEST_F', 'TEST_P', 'TYPED_TEST', 'INSTANTIATE_TEST_SUITE_P', 'Q_OBJECT', 'Q_DECLARE_METATYPE'}
declarations = [
    re.compile(r'^using (\w+) ='),
    re.compile(r'^using (?:\w+::)+(\w+);'),
    # A constant built by its constructor's parentheses counts as well: `const QTime kNoon(12, 0);`.
    re.compile(r'^(?:static |inline )*(?:constexpr|const)\b[^=;(]*?\b(\w+)(?:\[[^\]]*\])?\s*(?:=|\{|\()'),
    re.compile(r'^(?:struct|class|enum class|enum|union) (\w+)\b(?!\s*;)'),
    re.compile(r'^#define (\w+)'),
    re.compile(r'^(?:template\s*<[^>]*>\s*)?(?:static |inline |constexpr |\[\[nodiscard\]\] )*'
               r'[A-Za-z_][\w:<>,\*& ]*?[\s\*&](\w+)\s*\('),
    re.compile(r'^(?:static |thread_local )+[\w:<>,\*& ]+?[\s\*&](\w+)\s*(?:=|\{|;|\[|\()'),
]
# In an anonymous namespace a variable needs no `static`: `std::mutex s_mutex;`, `Manager *s_shared = nullptr;`.
local_variable = re.compile(r'^(?!(?:enum|using|namespace|struct|class|union|template|typedef|return|friend)\b)'
                            r'(?:thread_local )?[A-Za-z_][\w:<>,\*& ]*?[\s\*&](\w+)\s*(?:=|\{|;|\[)')
def test_code(where):
    return re.search(r'(^|/)(Tests|tests|bench)(/|$)', where) is not None

# Comments, string and character literals (raw strings too; not a digit separator), each left as one space.
literals = re.compile(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|(?<!\w)\'(?:\\.|[^\'\\\n])*\'', re.S)

def code_only(text):
    return literals.sub(' ', text)

# A source uses the project's own classes that the headers it includes name, too: a header's
# `class ElidedLabel;` means the shared class, which a batch mate's file-local class of that name
# would make ambiguous.
include_line = re.compile(r'^#include "([^"]+\.h)"', re.M)
shared_classes = set()
for header in subprocess.run(['git', 'ls-files', '*.h'], capture_output=True, text=True).stdout.split():
    shared_classes |= set(re.findall(r'^(?:class|struct) (\w+)\b(?!\s*;)', open(header, errors='replace').read(), re.M))
header_words = {}
def included_words(path, text):
    found = set()
    for name in include_line.findall(text):
        for candidate in (os.path.join(os.path.dirname(path), name), os.path.join('app/Sources/DrevaltApp', name),
                          os.path.join('app/Tests', name)):
            if os.path.isfile(candidate):
                if candidate not in header_words:
                    header = open(candidate, errors='replace').read()
                    header_words[candidate] = set(re.findall(r'\b[A-Za-z_]\w*\b', code_only(header))) & shared_classes
                found |= header_words[candidate]
                break
    return found

same_alias = collections.defaultdict(set)   # (group, name) -> alias lines (alike ones never clash)
alias_files = collections.defaultdict(set)  # (group, name) -> files that define it as an alias
defined = collections.defaultdict(set)      # (group, name) -> files that define it file-locally
brought = collections.defaultdict(lambda: collections.defaultdict(set))  # (group, name) -> using line -> files
words = {}
for path in files:
    text = open(path, errors='replace').read()
    # A test source's prose and literals name no code: its uses are taken from the code alone.
    words[path] = set(re.findall(r'\b[A-Za-z_]\w*\b', code_only(text) if test_code(group(path)) else text))
    words[path] |= included_words(path, text)
    local = False   # inside an anonymous namespace
    previous = ''
    for line in text.split('\n'):
        if re.match(r'^namespace\s*(\{|$)', line):
            local = True
        elif re.match(r'^\}\s*//\s*namespace\s*$', line) or re.match(r'^\}\s*//\s*anonymous', line):
            local = False
        candidate = line
        if previous.startswith('template') and previous.rstrip().endswith('>'):
            candidate = previous.rstrip() + ' ' + line
        previous = line
        if not (local or line.startswith('static ') or line.startswith('using ') or line.startswith('#define')):
            continue
        # `using Palette::TextStyle;` names another namespace's type here: files that name the
        # same one may share a batch, files that name different ones may not.
        m = declarations[1].match(candidate)
        if m:
            brought[(group(path), m.group(1))][line.strip()].add(path)
            continue
        for pattern in declarations + ([local_variable] if local else []):
            m = pattern.match(candidate)
            if not m or m.group(1) in keywords or '::' in candidate.split('(')[0].split('=')[0].split(' ')[-1]:
                continue
            name = m.group(1)
            if pattern is declarations[0]:
                same_alias[(group(path), name)].add(line.strip())
                alias_files[(group(path), name)].add(path)
            defined[(group(path), name)].add(path)

# gtest's printer hook: each test source overloads it for its own case types, so two sources
# meet without harm (two overloads for one type would not compile).
printer_hooks = {'PrintTo'}

lines = []
for (where, name), definers in sorted(defined.items()):
    if name in printer_hooks and test_code(where):
        continue
    users = sorted(p for p in files if group(p) == where and p not in definers and name in words[p])
    alias_only = len(same_alias.get((where, name), ())) == 1
    if alias_only and len(definers) > 1 and not users:
        continue
    # In test code, one alias written alike in every defining source names the same type
    # wherever a batch lets it be seen: a source that means something else by the name fails to
    # compile rather than silently taking another meaning, so its users need not stay apart.
    # (The product's batches keep the stricter rule, and with it their cached objects.)
    if alias_only and alias_files[(where, name)] == definers and test_code(where):
        continue
    if len(definers) < 2 and not users:
        continue
    lines.append(' '.join([name] + sorted(definers) + (['|'] + users if users else [])))

# A source that names one of them otherwise (its own, or one a `using namespace` brings in)
# would find it ambiguous: it meets none of them.
for (where, name), variants in sorted(brought.items()):
    bringers = set().union(*variants.values())
    users = sorted(p for p in files if group(p) == where and p not in bringers and name in words[p])
    if len(variants) > 1 or users:
        lines.append(' '.join([name] + [w for line in sorted(variants) for w in ['~'] + sorted(variants[line])]
                              + (['|'] + users if users else [])))

with open('cmake/UnityClashes.cmake', 'w') as out:
    out.write('''# Written by dev/unity-clashes.py; run it again after adding a file-local name that another
# source of the same target defines or uses. A line names a file-local name, the sources that
# define it and, after "|", sources that use the same name: a unity batch never holds two of
# its defining sources, nor a defining source with a using one. A line of groups, each after
# "~", names sources that bring in different types of one name: only one group meets in a
# batch, and none meets a source after "|" that names it otherwise. A test file that compiles
# in a namespace of its own (cmake/VelmoraCommon.cmake) is held only to the names that the
# files at file scope beside it define.
set(VELMORA_UNITY_CLASHES
''')
    for line in lines:
        out.write('    "%s"\n' % line)
    out.write(')\n')
print('%d names written to cmake/UnityClashes.cmake' % len(lines), file=sys.stderr)
