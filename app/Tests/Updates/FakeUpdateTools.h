#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "Updates/UpdaterScripts.h"

// Small bash fakes of the tools an update runs, in a folder of their own, each appending
// "<tool> <arguments>" to one call log. The PlatformTools table points at them while the
// object lives.
//   hdiutil attach <img>: prints <img>.output when that file exists, else
//     "/dev/loop9<TAB>squashfs<TAB><mount>" with <mount> read from <img>.mount; exits 1
//     when <img>.fail exists. detach: exits 0.
//   ditto S D: cp -a; with the file "ditto.fail" it leaves a half copy and exits 1.
//   spctl: "rejected" (3) for an item holding Contents/tampered or when "spctl.reject"
//     exists, else "accepted" (0).
//   codesign: prints "codesign.out" and exits with "codesign.status" (default 0).
//   bash: records the script it was asked to run in "launched" (AutoUpdater tests only).
class FakeUpdateTools
{
public:
    explicit FakeUpdateTools(bool fakeBash);
    ~FakeUpdateTools();
    FakeUpdateTools(const FakeUpdateTools &) = delete;
    FakeUpdateTools &operator=(const FakeUpdateTools &) = delete;

    QString dir() const;
    QString file(const QString &name) const;
    UpdaterScripts::Tools tools() const;
    QStringList calls() const;
    // Creates or removes a marker file such as "ditto.fail".
    void setMarker(const QString &name, bool on, const QByteArray &content = {});

private:
    QString writeTool(const QString &name, const QString &body);

    QTemporaryDir m_dir;
    bool m_fakeBash;
};
