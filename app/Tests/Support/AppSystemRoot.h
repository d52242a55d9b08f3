#pragma once

#include <map>
#include <optional>

#include <QString>
#include <QTemporaryDir>

#include "Support/FixtureApp.h"

// A system root of its own for the app catalogue: /Applications and the other system places
// lie under a temporary folder while the object lives. Bundles are real FixtureApps. Sizes in
// the gigabytes, which no test writes to disk, come from a du that answers the recorded
// kilobytes for a recorded path and runs the real du for every other one; it logs each path
// it is asked about.
class AppSystemRoot
{
public:
    AppSystemRoot();
    ~AppSystemRoot();
    AppSystemRoot(const AppSystemRoot &) = delete;
    AppSystemRoot &operator=(const AppSystemRoot &) = delete;

    bool isValid() const;
    QString root() const;
    // root() + absolute: systemPath(u"/Applications/Setapp").
    QString systemPath(const QString &absolute) const;

    // A fixture app in `folder`, made when missing.
    FixtureApp add(const QString &folder, const FixtureApp::Options &options) const;
    FixtureApp add(const QString &folder, const QString &name, const QString &identifier) const;

    // From now on du reports `bytes`, rounded up to whole kilobytes, for `path`.
    void reportSize(const QString &path, qint64 bytes);
    // How many times du was asked about `path` since reportSize() was first called.
    int duCalls(const QString &path) const;

private:
    void writeSizes() const;

    QTemporaryDir m_dir;
    std::map<QString, qint64> m_sizes;
    bool m_duReplaced = false;
};
