#pragma once

#include <QStringView>

// The text without blanks and tabs at either end; other white space (line breaks, no-break
// spaces) stays, unlike QString::trimmed().
QStringView trimBlanksAndTabs(QStringView text);
