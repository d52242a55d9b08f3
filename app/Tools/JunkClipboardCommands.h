#pragma once

#include <QString>
#include <QStringList>

// The junk verbs that need the display (watch, copy, hotkeys): they run on a QGuiApplication
// on X11, which main() makes for them instead of the headless application.
bool isJunkClipboardCommand(const QStringList &arguments);
int junkWatch(const QStringList &arguments);
int junkCopy(const QStringList &arguments);
int junkHotKeys(const QStringList &arguments);
