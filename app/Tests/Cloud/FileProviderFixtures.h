#pragma once

#include <optional>

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "CloudFixtures.h"

// A home for the file-provider route's loopback server: the volume's log present, the time
// hook set, and a pkill of its own that records its arguments and reaches only this home's
// servers (the real one would end every test's).
class RuzodaHome
{
public:
    explicit RuzodaHome(const QString &timeScale = QStringLiteral("1"));
    ~RuzodaHome();
    RuzodaHome(const RuzodaHome &) = delete;
    RuzodaHome &operator=(const RuzodaHome &) = delete;

    QString stateFile(const QString &name) const;
    QString configPath() const;
    // fp-webdav.json parsed; a discarded value when missing or not JSON.
    nlohmann::json config() const;
    // This Part's log lines, the time stamp and tag taken off.
    QStringList ruzodaLines() const;
    QStringList pkillCalls() const;
    // Makes the real rclone's VelmoraCloud an alias of a folder holding "Home/notes.txt".
    void aliasCombineRemote();
    // Makes rclone a stand-in that records its words (serve-args, one a line) and its pid
    // (serve-pid), then runs `behaviour` (bash) or keeps running until SIGTERM.
    void fakeRclone(const QByteArray &behaviour = {});
    // The stand-in's words and pid, once it has written them (60 s at most).
    QStringList serveArgs() const;
    qint64 servePid() const;
    // The pid as a stand-in that has already ended left it: 0 when it was stopped before it
    // wrote one (a start that fails stops its server at once).
    qint64 endedServePid() const;
    // The pid of the real server serving this home's certificate; none when there is none.
    std::optional<qint64> realServerPid() const;

    CloudHome cloud;
};

// One PROPFIND (Depth 1) of https://127.0.0.1:<port>/ that trusts only `certificatePem`.
struct DavAnswer {
    int status = 0;
    QByteArray body;
    QString error;
};
DavAnswer propfindRoot(int port, const QString &user, const QString &password, const QByteArray &certificatePem);

// Whether the process is still there (a zombie counts as gone).
// The arguments (joined by blanks) the stop passes to pkill: the servers of this home only, by
// its own certificate, named so that no regular-expression character of the path widens it.
QString webdavStopCall();
bool processAlive(qint64 pid);
// The words of /proc/<pid>/cmdline.
QStringList commandLineOf(qint64 pid);
QByteArray readAll(const QString &path);
