/*
 * Puts a service script into a test's home, either a given body or a copy of the real one, and
 * offers two helpers for what follows: waiting for a scan to end and saving a picture of a widget.
 * The functions keep no state between calls, and those that return a path return an empty one on
 * failure, so a caller should check it.
 */
#include "InspectorTestSupport.h"

#include <iostream>

#include <QDir>
#include <QFile>
#include <QPixmap>
#include <QTest>
#include <QWidget>

#include "Inspector/StorageScan.h"
#include "Support/ScriptHarness.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

namespace InspectorTestSupport
{

QString writeStandInScript(const TempHome &home, const QString &body)
{
    const QString path = home.file(u".velmora/velmora.sh"_s);
    QDir().mkpath(home.file(u".velmora"_s));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    // The body needs no trailing newline, as one is added here.
    file.write("#!/bin/bash\n" + body.toUtf8() + '\n');
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

QString installRealScript(const TempHome &home)
{
    const QString path = home.file(u".velmora/velmora.sh"_s);
    QDir().mkpath(home.file(u".velmora"_s));
    // QFile::copy does not overwrite, so a script from an earlier call has to go first.
    QFile::remove(path);
    if (!QFile::copy(ScriptHarness::scriptPath(), path))
        return {};
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The script refuses to run without its configuration; the scan reads nothing from it.
    QFile config(home.file(u".velmora/velmora.conf"_s));
    // An existing configuration is kept as it is.
    if (!config.exists() && (!config.open(QIODevice::WriteOnly) || config.write("# inspector tests\n") < 0))
        return {};
    return path;
}

bool waitUntilIdle(StorageScan &scan, int timeoutMs)
{
    return QTest::qWaitFor([&scan] { return !scan.isRunning(); }, timeoutMs);
}

QString saveScreenshot(QWidget &widget, const QString &name)
{
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name + u".png"_s;
    // Grabs the whole top-level window, even when the widget is a child in it.
    const QPixmap shot = widget.window()->grab();
    if (shot.isNull() || !shot.save(path))
        return {};
    std::cout << "screenshot: " << path.toStdString() << '\n';
    return path;
}

} // namespace InspectorTestSupport
