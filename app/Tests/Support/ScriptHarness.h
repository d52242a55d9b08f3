#pragma once

#include <string>

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include "Support/DriveFixture.h"
#include "Support/TempHome.h"

class QProcess;
class ScopedEnvironment;

// Runs the bundle's service script with real bash in a test's HOME, with the
// stand-ins first on PATH. Tool paths can be preset the way the script allows
// (VL_<NAME>), and small fake tools written into the home for one test.
class ScriptHarness
{
public:
    struct Result {
        int status = -1;
        QString output;
        // Standard error, when the channels were kept apart (runSeparated).
        QString errors;
    };

    explicit ScriptHarness(const TempHome &home);

    static QString scriptPath();

    QString home() const;
    QString velmoraDir() const;
    QString statePath(const QString &name) const;

    // The environment the script runs with (HOME, PATH, presets).
    QProcessEnvironment environment() const;
    // The bundle's script installed as ~/.velmora/velmora.sh, and the harness's presets
    // (VL_<NAME>) set in this process, so the application's own runs of it use them. PATH is
    // left alone: the application puts the stand-ins on it itself.
    bool installForApplication(ScopedEnvironment &environment) const;
    // The service's LaunchAgent in the home, running `watch` with the harness's PATH, presets
    // and test settings (VELMORA_TEST_…), as the installer writes it; returns the plist's path.
    QString writeServicePlist() const;
    void setEnv(const QString &name, const QString &value);
    void unsetEnv(const QString &name);
    // A fake tool: an executable bash script with the given body, preset as VL_<variable>.
    QString fakeTool(const QString &variable, const QString &body);
    // An executable file in the home, returned by path.
    QString writeExecutable(const QString &relative, const QString &text);

    void writeConfig(const QString &text);
    // <drive>/VELM-Lab with a marker (tests name the computer "Lab"); returns the folder.
    static QString markWorkingFolder(const QString &drivePath);
    QString readFile(const QString &path) const;

    // velmora.sh with these arguments.
    Result run(const QStringList &args, int timeoutMs = 60000) const;
    // The same with standard output and standard error kept apart, for output a parser reads.
    Result runSeparated(const QStringList &args, int timeoutMs = 60000) const;
    // velmora.sh with these arguments in the background, both channels merged, for tests that
    // act while it runs.
    void start(QProcess &process, const QStringList &args) const;
    // The script sourced (its functions defined, nothing dispatched), then the bash code.
    Result eval(const QString &code, int timeoutMs = 60000) const;

private:
    Result runBash(const QStringList &args, int timeoutMs,
        QProcess::ProcessChannelMode channels = QProcess::MergedChannels) const;

    QString m_home;
    QProcessEnvironment m_env;
};

// The launchctl stand-in with these arguments; its exit status, -1 when it hangs.
int runLaunchctl(const QStringList &args);
// The pid of the service's running job as `launchctl print` (the program at `launchctl`) shows
// it; 0 while none runs.
int serviceJobPid(const QString &launchctl);

// The service loaded from a plist and kick-started for the life of the object, then unloaded.
class LoadedService
{
public:
    explicit LoadedService(const QString &plist);
    ~LoadedService();
    LoadedService(const LoadedService &) = delete;
    LoadedService &operator=(const LoadedService &) = delete;

    bool isRunning() const
    {
        return m_running;
    }

private:
    QString m_plist;
    bool m_running = false;
};

// A test with its own HOME and a harness for the script in it; with a case type, a table test.
class ScriptTest : public ::testing::Test
{
protected:
    TempHome m_home;
    ScriptHarness m_script { m_home };
};

// A script test with a real drive whose working folder, for the computer named "Lab", is marked.
class ScriptOnDriveTest : public ScriptTest
{
protected:
    void SetUp() override;
    QString base() const;
    // The configuration: the drive and these rules (lines of the RULES list), then `extra`.
    void configure(const QString &rules, const QString &extra = {});

    DriveFixture m_drive;
};

template <class Case> class ScriptCaseTest : public ScriptTest, public ::testing::WithParamInterface<Case>
{
};

// Test names of table cases: their `name` field.
struct CaseName {
    template <class Info> std::string operator()(const Info &info) const
    {
        return std::string(info.param.name);
    }
};
