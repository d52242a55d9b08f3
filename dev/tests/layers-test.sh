#!/usr/bin/env bash
# Runs dev/check-layers.sh on small trees: each case writes a layer table and sources, then
# expects the check to pass, or to fail with output holding every text listed after "fail".
# Last, the checkout itself must pass.
set -uo pipefail
dev="$(cd "$(dirname "$0")/.." && pwd)"
check="$dev/check-layers.sh"
. "$(dirname "$0")/check-cases.sh"
sources=app/Sources/DrevaltApp

# A tree of three layers: Base, then Middle and Side, then Top.
table='layer 0
Base:

layer 1
Middle: Base
Side: Base

layer 2
Top: Middle Base'

# tree <case>: the table above and one source per subsystem, each including only what it may.
tree() {
    put "$work/$1" dev/layers.txt "$table"
    put "$work/$1" $sources/Base/Base.h '#pragma once
#include <sys/stat.h>
#include <QtCore/QString>'
    put "$work/$1" $sources/Middle/Middle.cpp '#include "Middle/Middle.h"
#include "Base/Base.h"'
    put "$work/$1" $sources/Side/Side.cpp '#include "Base/Base.h"'
    put "$work/$1" $sources/Top/Top.cpp '#include "Top/Top.h"
#include "Middle/Middle.h"
  #  include "Base/Base.h"'
    put "$work/$1" $sources/Top/Views/TopView.cpp '#include "Middle/Middle.h"'
    put "$work/$1" $sources/main.cpp '#include "Top/Top.h"'
}

c=each-includes-what-it-may
tree $c
expect $c pass

c=upward-include
tree $c
put "$work/$c" $sources/Base/Views/BaseView.cpp '#include <QWidget>

#include "Top/Top.h"'
expect $c fail "$sources/Base/Views/BaseView.cpp:3:" '#include "Top/Top.h"' "Base (layer 0) may not include Top (layer 2)"

c=same-layer-include
tree $c
put "$work/$c" $sources/Side/Side.cpp '#include "Middle/Middle.h"'
expect $c fail "$sources/Side/Side.cpp:1:" "Side (layer 1) may not include Middle (layer 1)"

c=downward-but-not-listed
tree $c
put "$work/$c" $sources/Top/Views/TopView.cpp '#include "Side/Side.h"'
expect $c fail "$sources/Top/Views/TopView.cpp:1:" "Top may include only Base Middle (dev/layers.txt:"

c=angle-brackets-count-too
tree $c
put "$work/$c" $sources/Middle/Middle.cpp '#include <Top/Top.h>'
expect $c fail "$sources/Middle/Middle.cpp:1:" "Middle (layer 1) may not include Top"

c=exception-tolerates-one-upward-include
tree $c
put "$work/$c" dev/layers.txt "$table
except Base: Middle"
put "$work/$c" $sources/Base/Base.cpp '#include "Middle/Middle.h"'
expect $c pass

c=exception-covers-only-what-it-names
tree $c
put "$work/$c" dev/layers.txt "$table
except Base: Middle"
put "$work/$c" $sources/Base/Base.cpp '#include "Middle/Middle.h"
#include "Top/Top.h"'
expect $c fail "$sources/Base/Base.cpp:2:" "Base (layer 0) may not include Top"

c=unused-exception-is-noted
tree $c
put "$work/$c" dev/layers.txt "$table
except Base: Middle"
expect $c pass "no include of Middle in Base is left"

c=table-allows-an-upward-include
tree $c
put "$work/$c" dev/layers.txt "${table/Base:/Base: Top}"
expect $c fail "dev/layers.txt:2: Base (layer 0) may include only lower layers, not Top (layer 2)"

c=table-names-an-unknown-subsystem
tree $c
put "$work/$c" dev/layers.txt "${table/Middle: Base/Middle: Base Nowhere}"
expect $c fail "Middle may include Nowhere, which the table does not list"

c=subsystem-missing-from-table
tree $c
put "$work/$c" $sources/Stray/Stray.cpp '#include "Base/Base.h"'
expect $c fail "$sources/Stray/: subsystem missing from dev/layers.txt"

c=subsystem-listed-twice
tree $c
put "$work/$c" dev/layers.txt "$table
Side: Base"
expect $c fail "Side is listed twice"

c=layers-out-of-order
tree $c
put "$work/$c" dev/layers.txt "$table
layer 1
Other:"
expect $c fail "layer 1 does not come after layer 2"

# The checkout's own sources keep to its table.
output="$("$check" "$dev/.." 2>&1)" || {
    echo "FAIL this checkout: $output"
    failures=$((failures + 1))
}

finish
