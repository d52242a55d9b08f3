#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "AppRelocation/AppRelocationStartup.h"
#include "Cloud/CloudLaunch.h"
#include "Junk/JunkFeatureSwitches.h"
#include "JunkCurtain/JunkController.h"
#include "Popover/Views/ContentView.h"
#include "Service/StatusModel.h"
#include "Space/FreeSpaceResult.h"
#include "Space/FreeSpaceRunner.h"
#include "Space/ICloudOptimiser.h"
#include "Support/ScopedEnvironment.h"
#include "Support/TempHome.h"
#include "Support/SyncJobStates.h"

class PopoverButton;

// The app relocator's pending jobs as the test sets them; the popover reads nothing else of it.
class ScriptedAppRelocation final : public AppRelocationStartup
{
public:
    void recoverPendingManifests(std::function<void()> done) override
    {
        done();
    }
    void reloadRegistry(std::function<void()> done) override
    {
        done();
    }
    void startVendorReinstallMonitor() override {}
    void stopVendorReinstallMonitor() override {}
    bool hasUnfinishedPendingJobs() const override
    {
        return m_unfinished;
    }
    void observePendingJobs(std::function<void()> changed) override
    {
        m_observers.push_back(std::move(changed));
    }
    void setUnfinishedPendingJobs(bool unfinished)
    {
        m_unfinished = unfinished;
        for (const auto &changed : m_observers)
            changed();
    }

private:
    bool m_unfinished = false;
    std::vector<std::function<void()>> m_observers;
};

// A popover's content over a real status model in a fresh HOME: the status file written by
// the test, an installed service script that records each command it is run with (one line
// of arguments in ~/commands.log, their count in ~/argc-<first argument>) and a launchctl of the test's own that says the agent is
// loaded. A command waits while ~/hold-<first argument> exists; `pause` and `resume` flip the
// status file's "paused" as the real script does; `list-cloud-roots` prints ~/cloud-roots.
class PopoverFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A healthy status, drive mounted with its marker at a path that is no mount point.
    static nlohmann::json healthyStatus();
    void writeStatus(const nlohmann::json &status);
    void removeStatus();
    void installRecordingScript();
    void setAgentLoaded(bool loaded);
    // launchctl load answers with this status and output.
    void setLoadResult(int status, const QString &output);
    // Reads the files now and waits for the model to publish.
    void refreshModel();
    // Builds the content (a top-level window, shown) and lets it render.
    void showContent();

    QStringList commands() const;
    QStringList launchctlCalls() const;
    void hold(const QString &command);
    void release(const QString &command);
    PopoverButton *button(const QString &title) const;
    // Presses like a user: a click with the mouse in the middle of the widget.
    static void click(QWidget *widget);
    // A file with this content, its folders made on the way.
    static void writeTestFile(const QString &path, const QByteArray &text, bool executable = false);

    TempHome m_home;
    ScopedEnvironment m_env;
    QTemporaryDir m_bundle;
    QString m_previousBundle;
    std::unique_ptr<StatusModel> m_model;
    // The popover's own result and runners, over the recording script.
    FreeSpaceResult m_freeSpace;
    FreeSpaceRunner m_freeSpaceRunner { &m_freeSpace };
    ICloudOptimiser m_cloudOptimiser;
    CloudLaunch m_cloud;
    ScriptedAppRelocation m_appRelocator;
    SyncManager m_sync { quietSyncManagerOptions() };
    // The manifest the Junk switches see; the local switch is the home's own setting.
    std::optional<ManifestV2> m_manifest;
    JunkFeatureSwitches m_junkSwitches { [this] { return m_manifest; } };
    // Only its window hook is used: the Zozi Zore button calls it.
    JunkController m_junk { JunkController::Services {} };
    int m_closeCalls = 0;
    int m_localSnapshotsCalls = 0;
    QStringList m_opened;
    QList<double> m_heights;
    // Runs in showContent() before the content is made: a test adds its own actions and stores.
    std::function<void(ContentViewActions &, ContentViewStores &)> m_customise;
    std::unique_ptr<ContentView> m_view;
};
