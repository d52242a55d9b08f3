#pragma once

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

class TestBundle;

// The scripted fake daemon placed as a test bundle's Resources/bin/ravelind, with its script
// and what it recorded (see FakeRavelindProgram.cpp for both).
class FakeRavelind
{
public:
    struct Launch {
        qint64 pid = 0;
        nlohmann::json env;
    };
    struct Request {
        qint64 pid = 0;
        QString line;
        // The line parsed, or discarded when it is not JSON.
        nlohmann::json parsed;
    };

    // With BuildBundle the test bundle also links every other part of the build's bundle (its
    // programs, scripts, tools and the other helpers in bin/), for tests that run the whole
    // application with the fake in the real daemon's place.
    enum class Rest { Nothing, BuildBundle };

    // Installs the program in the bundle, executable, with an empty script.
    explicit FakeRavelind(const TestBundle &bundle, Rest rest = Rest::Nothing);

    void setScript(const nlohmann::json &script);
    QString programPath() const;
    // Removes the program, or leaves it there without its execute bits.
    void remove();
    void makeNotExecutable();

    QList<Launch> launches() const;
    // Waits until `count` launches are recorded (a started daemon records itself a moment
    // later); false when that does not happen within `ms`.
    bool awaitLaunches(int count, int ms = 5000) const;
    QList<Request> requests() const;
    // The commands of the requests, in order ("" for a line that is not an object with cmd).
    QStringList commands() const;
    QList<qint64> terminateSignals() const;
    // pid -> how it exited ("eof", "term", "script").
    QList<std::pair<qint64, QString>> exits() const;

    // True while a process with that id runs a fake daemon (and is no zombie): a launch's pid
    // may have gone to another program since.
    static bool running(qint64 pid);
    // SIGKILLs a process that a test left running on purpose (one that ignores SIGTERM), only
    // while it is this fake's: the pids of launches that ended name other processes by now.
    // True when sent.
    bool kill(qint64 pid) const;

private:
    QList<nlohmann::json> records(const QString &name) const;
    QString m_folder;
};
