/*
 * Sets and reads the X clipboard by running xclip as a child process, with one shared argument
 * list for both directions. The wait for xclip to end goes through QTest::qWaitFor and not
 * QProcess's blocking waits: when this process owns the clipboard, xclip -o gets its answer from
 * this very event loop, and a blocked loop would leave both sides waiting until the timeout.
 */
#include "Support/XClipboard.h"

#include <QGuiApplication>
#include <QProcess>
#include <QTest>

#include "Support/RealPeer.h"

using namespace Qt::StringLiterals;

namespace XClipboard
{

namespace
{

constexpr int kXClipboardWaitMs = 20000;

QStringList selection(const QString &target)
{
    QStringList arguments { u"-selection"_s, u"clipboard"_s };
    if (!target.isEmpty())
        arguments << u"-t"_s << target;
    return arguments;
}

} // namespace

std::optional<std::string> missing()
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        return "the clipboard tests need the X display (the platform is "
            + QGuiApplication::platformName().toStdString() + ")";
    return RealPeer::missingProgram("xclip");
}

bool copy(const QByteArray &bytes, const QString &target)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // xclip stays behind to serve the clipboard; its first process ends once it owns it.
    process.start(u"xclip"_s, selection(target) << u"-i"_s);
    if (!process.waitForStarted(kXClipboardWaitMs))
        return false;
    process.write(bytes);
    // xclip -i reads its input to the end before it takes the clipboard, so the write channel has
    // to be closed.
    process.closeWriteChannel();
    return QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, kXClipboardWaitMs)
        && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

std::optional<QByteArray> paste(const QString &target)
{
    QProcess process;
    process.start(u"xclip"_s, selection(target) << u"-o"_s);
    QByteArray out;
    const bool ended = QTest::qWaitFor(
        [&] {
            out += process.readAllStandardOutput();
            return process.state() == QProcess::NotRunning;
        },
        kXClipboardWaitMs);
    out += process.readAllStandardOutput();
    if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return out;
}

QStringList targets()
{
    QStringList list;
    // A failed paste counts as empty output. Splitting that still yields one empty line, which the
    // trim check drops, so the list comes back empty.
    for (const QByteArray &line : paste(u"TARGETS"_s).value_or(QByteArray()).split('\n')) {
        if (!line.trimmed().isEmpty())
            list.append(QString::fromUtf8(line.trimmed()));
    }
    return list;
}

} // namespace XClipboard
