#pragma once

#include <functional>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QVariant>

#include "Assistant/SimpleActionID.h"
#include "Cloud/CloudRoots.h"

class AssistantMemory;
class AutoUpdater;
class CareClock;
class HomeHost;
class ICloudOptimiser;
class NotifAction;
class SimpleHomeModel;
class SmartCareRunner;
class StatusModel;

// The Home tab's state and its two action dispatchers: what a tap on a suggestion (an
// assistant action) and a notification's button do. Tool windows open only through the
// host; nothing here creates a window. Main thread.
//
// Runs that delete are started only by the user's own run controls (Free Up Space, All good,
// the "Run Quillo" notification button): they start a run when none is in progress and a plan
// exists, then show the sheet. Everything else that shows the sheet (a remote nudge's "Open
// Virir Ezov", the window's Run Quillo notice) only shows it, asking first.
class HomeScreen final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(HomeScreen)

public:
    static constexpr auto kOpenRuzodaDevices = u"Velmora.openRuzodaDevices";
    static constexpr auto kOpenLearningCenter = u"Velmora.openLearningCenter";
    static constexpr auto kOpenCollabSync = u"velmora.openCollabSync";
    static constexpr auto kOpenAutoRules = u"velmora.openAutoRules";
    static constexpr auto kOpenJobInsights = u"velmora.openJobInsights";
    static constexpr auto kRunSmartCare = u"Velmora.runSmartCare";

    // What the screen reaches; null members are the shared instances (the updater has none:
    // without one "Restart & install" does nothing).
    struct Services {
        SmartCareRunner *runner = nullptr;
        SimpleHomeModel *model = nullptr;
        AssistantMemory *memory = nullptr;
        CloudRoots *cloudRoots = nullptr;
        ICloudOptimiser *icloud = nullptr;
        AutoUpdater *updater = nullptr;
        CareClock *clock = nullptr;
        // Opens a web address in the default browser; empty: the shared workspace.
        std::function<bool(const QString &address)> openAddress;
    };

    // How the care sheet is to open: following the runner, or asking before a run.
    enum class SheetOpening { Follow, Confirm };

    HomeScreen(StatusModel *statusModel, HomeHost &host, Services services, QObject *parent = nullptr);
    ~HomeScreen() override;

    // A tap on a suggestion or an answer's action: counted once in the assistant's memory,
    // then its effect.
    void perform(SimpleActionID action);
    // A notification's button; no use is counted.
    void perform(const NotifAction &action);
    // Runs the service's "resume" once at a time; a second call meanwhile is ignored.
    void resumeAutomaticActions();
    bool isResuming() const;

    // "Open Virir Ezov" and the window's Run Quillo notice: the sheet, asking first.
    void showCareSheet();

Q_SIGNALS:
    // The care sheet is to be shown (when it is not already).
    void careSheetRequested(HomeScreen::SheetOpening opening);
    void resumingChanged();

private:
    SmartCareRunner &runner() const;
    SimpleHomeModel &model() const;
    CareClock &clock() const;
    // The user's own run control: a run, when none is in progress and a plan exists, then the sheet.
    void runAndShow();
    void optimiseNextRoot(std::vector<CloudRoot> roots, std::size_t next);
    void waitForOptimiser(std::function<void()> then);
    void post(const char16_t *name, const QVariant &object = {});

    QPointer<StatusModel> m_statusModel;
    HomeHost &m_host;
    Services m_services;
    bool m_resuming = false;
};
