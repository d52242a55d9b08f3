#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "Junk/JunkItem.h"

// Scraps of every kind for the curtain's tests, made a minute apart so the store keeps the
// order they are added in (newest first).
namespace CurtainScraps
{

JunkItem text(const QString &text, JunkSource source = JunkSource::Clipboard, bool pinned = false);
JunkItem rich(const QString &text);
JunkItem image(const QString &caption);
JunkItem file(const std::optional<QString> &path, const std::optional<QString> &name, const QString &text = {});
JunkItem group(const QStringList &names);
// A file a paired device offers: no local path.
JunkItem offered(const QString &name, const std::optional<QString> &peer);
QStringList textsOf(const QList<JunkItem> &items);

} // namespace CurtainScraps
