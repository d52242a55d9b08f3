#pragma once

#include <compare>
#include <functional>
#include <optional>

#include <QString>
#include <QStringList>

// The rsync program every copy to or from the drive uses: GNU rsync 3 or 4, chosen once
// per process in the background, with the argument list every copy passes it.
//
// The type-level state (the chosen program and two flags) sits behind one mutex; probes
// run one at a time, in the order asked for, on one worker thread of their own, so a
// candidate that hangs on --version holds up only later probes, never a caller.
struct RsyncSupport {
    struct Version {
        int major = 0;
        int minor = 0;
        int patch = 0;
        friend auto operator<=>(const Version &, const Version &) = default;
    };

    QString path; // absolute
    QString versionLine; // the first line of its --version text, trimmed
    Version version;
    // Its --version lists "no crtimes": a build that refuses --crtimes outright (every
    // Linux build, since Linux file systems keep no creation time rsync can set).
    bool lacksCrtimes = false;
    // Its --version lists "no ACLs": a build that cannot keep POSIX ACLs and refuses -A.
    bool lacksAcls = false;

    friend bool operator==(const RsyncSupport &, const RsyncSupport &) = default;

    // Starts the one background probe of the process and returns at once; later calls do
    // nothing.
    static void prewarm();
    // Probes again in the background, whatever happened before; stores the new result on
    // the main thread and then calls `completion` there.
    static void refresh(std::function<void()> completion);
    // The stored choice; absent before the first result is stored and when a probe found
    // nothing. Never waits for a running probe.
    static std::optional<RsyncSupport> current();
    // prewarm() has started its probe and a result has been stored: tells a result that has
    // not arrived yet from a probe that found nothing.
    static bool hasProbed();

    // The arguments (the program itself not included) that copy the contents of `source`
    // into `destination`; a source that is a file (after following a link) is copied as
    // the file `destination`, without the trailing slashes.
    QStringList arguments(const QString &source, const QString &destination, bool inplace, bool update) const;

    // The candidates in order, inspected until one yields a record. Blocks: runs on the
    // probe thread (or a test's).
    static std::optional<RsyncSupport> probe();
    // The places to look, in order: the bundle's own bin/rsync when it is executable, then
    // the platform's table.
    static QStringList candidates();
    // Runs `candidate --version` and reads it; none for anything but GNU rsync 3 or 4. No
    // time limit.
    static std::optional<RsyncSupport> inspect(const QString &candidate);
    static std::optional<Version> parseVersion(const QString &line);

    // Test builds only: the places probe() looks after the bundle's, instead of the
    // platform's table; none restores the table.
    static void setSystemCandidatesForTesting(const std::optional<QStringList> &paths);
    // Forgets the stored choice and both flags (a probe still running stores its result
    // when it ends).
    static void resetForTesting();
};
