#pragma once

#include <QFont>

#include "Foundation/Views/SetupStyle.h"

// The fixed-width face at the size of one of the panes' text styles, for version numbers,
// paths and values that line up.
QFont monospacedPaneFont(SetupStyle::TextStyle style);
