#pragma once

#include <optional>
#include <string>

#include <QByteArray>
#include <QString>
#include <QStringList>

// The test display's clipboard as other programs see it, through xclip. Each call keeps the
// event loop turning, so this process can answer while it owns the clipboard.
namespace XClipboard
{

// Why it cannot be used: not on X (the offscreen fallback), or xclip missing.
std::optional<std::string> missing();

// xclip takes the clipboard with `bytes` under `target` (its default text type when empty).
bool copy(const QByteArray &bytes, const QString &target = {});
// What the owner gives for `target` (text when empty); none when xclip fails.
std::optional<QByteArray> paste(const QString &target = {});
// The owner's TARGETS list.
QStringList targets();

} // namespace XClipboard
