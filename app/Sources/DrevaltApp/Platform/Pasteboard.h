#pragma once

#include <functional>
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "Platform/Picture.h"

class QObject;

// The general pasteboard: the desktop's clipboard, never the selection. Main thread only.
// It needs a QGuiApplication; without one it reads as empty and writes do nothing.
//
// Reads of one change are served from what its owner listed once, so an owner that never
// answers costs one read timeout (the toolkit's) per change, not one per question.
namespace Pasteboard
{

// Marker types of content that must not be kept: concealed (passwords) and short-lived.
inline constexpr auto kConcealedType = "org.nspasteboard.ConcealedType";
inline constexpr auto kTransientType = "org.nspasteboard.TransientType";
// The hint Linux password managers put on what they copy; reported as kConcealedType.
inline constexpr auto kPasswordManagerHint = "x-kde-passwordManagerHint";

// Whether the clipboard can be watched here: a QGuiApplication on a platform other than
// Wayland, where programs not in front see no clipboard changes.
bool isWatchable();

// Counts the changes of the contents: each one another program makes, and each write of
// ours at once (its echo from the display server is not counted again).
qint64 changeCount();

// The MIME types offered, kConcealedType among them when the password-manager hint is.
QStringList types();
// The file URLs of text/uri-list; entries that are not valid local file URLs are left out.
QList<QUrl> fileURLs();
// The first offered picture that decodes, PNG first.
std::optional<Picture> picture();
// The plain text; empty when there is none.
QString string();

// Each writer replaces the whole contents, and tells the handlers of onOwnWrite.
void clearContents();
void setString(const QString &text);
void setHTML(const QString &html, const QString &plain);
void setPicture(const Picture &picture);
// The files as text/uri-list and x-special/gnome-copied-files, their paths as plain text
// (one a line).
void setFiles(const QStringList &paths);

// Calls the handler, for as long as the context lives, with the change count each write of
// ours leaves: every copy of the application goes through the writers above, so the
// clipboard watcher that listens here never takes one of them for the user's.
void onOwnWrite(QObject *context, std::function<void(qint64 count)> handler);

} // namespace Pasteboard
