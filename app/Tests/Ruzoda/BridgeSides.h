#pragma once

// Two devices of the end-to-end cases: each velmora-tool with its own home in a network
// namespace of its own, and a long-running tool whose output is gathered as it comes.
#include <functional>
#include <map>
#include <memory>
#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "NamespacedProcess.h"
#include "Support/TempHome.h"

inline constexpr int kBridgeWaitMs = 90000;

// One device: a home and a namespace, and the tool run there.
struct Side {
    ruzoda::p2p::test::NetNamespace *ns = nullptr;
    QTemporaryDir dir;
    // Set over the environment of whatever runs here (a display, say).
    std::map<QString, QString> extraEnvironment;

    QString home() const
    {
        return dir.path() + QStringLiteral("/home");
    }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto &[name, value] : TempHome::layOut(home()))
            env.insert(QString::fromLatin1(name), value);
        env.insert(QStringLiteral("VELMORA_BUNDLE_DIR"), QStringLiteral(VELMORA_BUNDLE_DIR));
        // The daemons' logs, for a failure's message.
        env.insert(QStringLiteral("RUZODA_DEBUG"), QStringLiteral("1"));
        for (const auto &[name, value] : extraEnvironment)
            env.insert(name, value);
        return env;
    }

    std::unique_ptr<QProcess> run(const QString &program, const QStringList &arguments) const
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment());
        startInNamespace(*process, *ns, QStringList { program } + arguments);
        return process;
    }

    std::unique_ptr<QProcess> tool(const QStringList &arguments) const
    {
        return run(qEnvironmentVariable("VELMORA_BUILD_DIR") + QStringLiteral("/bin/velmora-tool"), QStringList { QStringLiteral("bridge") } + arguments);
    }

    // Runs the tool to its end; its output lines parsed, and its exit status.
    std::pair<QList<nlohmann::json>, int> finish(const QStringList &arguments) const
    {
        std::unique_ptr<QProcess> process = tool(arguments);
        process->closeWriteChannel();
        EXPECT_TRUE(process->waitForFinished(kBridgeWaitMs)) << arguments.join(u' ').toStdString();
        return { lines(process->readAllStandardOutput()), process->exitCode() };
    }

    QString daemonLog() const
    {
        QFile file(home() + QStringLiteral("/.velmora/state/ruzoda/ravelind.log"));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll().right(6000)) : QString();
    }

    QByteArray devicesFile() const
    {
        QFile file(home() + QStringLiteral("/.velmora/state/ruzoda-devices.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static QList<nlohmann::json> lines(const QByteArray &out)
    {
        QList<nlohmann::json> parsed;
        for (const QByteArray &line : out.split('\n')) {
            const nlohmann::json value = nlohmann::json::parse(line.constBegin(), line.constEnd(), nullptr, false);
            if (value.is_object())
                parsed << value;
        }
        return parsed;
    }
};

// A long-running `bridge start` whose output is gathered as it comes.
struct Running {
    std::unique_ptr<QProcess> process;
    QByteArray out;

    std::optional<nlohmann::json> waitLine(const std::function<bool(const nlohmann::json &)> &holds, int ms = kBridgeWaitMs)
    {
        std::optional<nlohmann::json> found;
        // Whether it came is told by `found`.
        (void)QTest::qWaitFor(
            [&] {
                out += process->readAllStandardOutput();
                for (const nlohmann::json &line : Side::lines(out)) {
                    if (holds(line)) {
                        found = line;
                        return true;
                    }
                }
                return false;
            },
            ms);
        return found;
    }
    void send(const nlohmann::json &request)
    {
        process->write(QByteArray::fromStdString(request.dump()) + '\n');
    }
};

// Runs `bridge start` on `side` as `showing` and opens sharing there: the code it shows, or
// empty (a test failure) when none came.
inline QString openSharingCode(const Side &side, Running &showing)
{
    showing.process = side.tool({ QStringLiteral("start") });
    showing.send({ { "cmd", "open-sharing" } });
    const std::optional<nlohmann::json> opened = showing.waitLine(
        [](const nlohmann::json &l) { return l.contains("reply") && l["reply"].value("code", "") != ""; });
    EXPECT_TRUE(opened) << showing.out.toStdString();
    return opened ? QString::fromStdString((*opened)["reply"]["code"].get<std::string>()) : QString();
}
