#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

// The file manager's reveal call (org.freedesktop.FileManager1), standing in on a private
// bus: shows nothing and records what it is asked to show.
class RecordingFileManager final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QList<QStringList> shown;
    QStringList startupIds;

public Q_SLOTS:
    void ShowItems(const QStringList &uris, const QString &startupId);
};
