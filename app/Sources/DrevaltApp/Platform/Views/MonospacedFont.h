#pragma once

#include <QFont>
#include <QFontDatabase>

// The desktop's fixed-width font. On Linux that is often only the generic name "monospace",
// which fontconfig maps to whatever it ranks first for the installed fonts; asked for as
// fixed-pitch with the monospace hint, the match stays on a fixed-width face whatever else a
// desktop has installed.
inline QFont monospacedFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    return font;
}
