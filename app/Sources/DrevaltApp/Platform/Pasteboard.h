#pragma once

#include <QString>

// The general pasteboard: the desktop's clipboard (not the selection). Main thread only.
namespace Pasteboard
{

void clearContents();
// Replaces the contents with plain text.
void setString(const QString &text);
QString string();

} // namespace Pasteboard
