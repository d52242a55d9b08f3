#pragma once

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include "CleanupRules/CleanupDiscovery.h"
#include "CleanupRules/CleanupSource.h"

// Trees and programs for the cleanup discovery tests.
namespace CleanupFixtures
{

// A folder (with its parents) holding one file of `bytes` bytes allocated on disk, so du counts
// them without the test writing them.
bool allocatedFolder(const QString &folder, qint64 bytes, const QString &fileName = QStringLiteral("blob"));
// du -sk of the path, times 1024, as GNU du reports it; -1 when du printed no number.
qint64 duBytes(const QString &path);
// An executable bash script with this body.
bool writeScript(const QString &path, const QString &body);
// The service script of `home`: prints the bytes of <home>/frames (written here) and ends.
bool writeFrameScript(const QString &home, const QByteArray &frames, const QString &after = {});
// The context of `home` with this platform's table, a fixed clock and, when set, sizes by path
// (any other path 0).
CleanupDiscovery::Context context(const QString &home);
CleanupDiscovery::Context contextWithSizes(const QString &home, const QMap<QString, qint64> &sizes);
// Paths of the sources, in order.
QStringList pathsOf(const QList<CleanupSource> &sources);
const CleanupSource *find(const QList<CleanupSource> &sources, const QString &path);

// What bash printed, and its status (-1 when it hung).
struct Sourced {
    int status = -1;
    QString output;
};

// The configuration sourced by real bash in `home`, with X set to "EXPANDED", then `code` run.
Sourced sourceInBash(const QString &config, const QString &home, const QString &code);

// Runs the current test again as the unprivileged test user (its body then sees
// TestUser::isChild()) and expects it to pass; skips where there is no such user.
void rerunAsTestUser();

} // namespace CleanupFixtures
