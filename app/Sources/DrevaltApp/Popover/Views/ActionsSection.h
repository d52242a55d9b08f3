#pragma once

#include <QPointer>
#include <QWidget>

#include "Popover/Views/ContentViewActions.h"

class ActivityDot;
class OutputPane;
class PopoverButton;
class StatusModel;
struct ServiceStatus;

// The running view's actions: Free Up Space Now, the service control row, the rule actions,
// the drive buttons, the three rows of tool tiles and, while there is output, the output pane.
// Every command goes through the status model; a command's button is busy while its text is
// in flight.
class ActionsSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ActionsSection)

public:
    ActionsSection(StatusModel *model, const ContentViewActions &actions, const ContentViewStores &stores,
        QWidget *parent = nullptr);

    void render(const ServiceStatus &status);

    // Runs one service command, unless it already runs.
    void runServiceAction(const QString &command);

    // By title ("Dry Run", "Pause" or "Resume" for the control row's second button).
    PopoverButton *button(const QString &title) const;
    ActivityDot *tierDot() const;
    ActivityDot *appsDot() const;
    ActivityDot *transfersDot() const;
    OutputPane *outputPane() const;

signals:
    // Free Up Space Now: show the progress sheet (after starting the run when it was idle).
    void freeSpaceProgressRequested();
    // Rollback Last Batch: ask before running.
    void rollbackConfirmRequested();

private:
    PopoverButton *commandButton(const QString &symbol, const QString &title, const QString &command);
    PopoverButton *toolTile(const QString &symbol, const QString &title, const QString &tooltip,
        std::function<void()> action, ActivityDot **dot);
    QWidget *pair(QWidget *left, QWidget *right);
    void renderCommand(PopoverButton *button, const QString &command);
    bool junkAllowed() const;
    bool folderMoveActive() const;

    QPointer<StatusModel> m_model;
    ContentViewActions m_actions;
    ContentViewStores m_stores;
    PopoverButton *m_freeSpace = nullptr;
    PopoverButton *m_stop = nullptr;
    PopoverButton *m_pauseResume = nullptr;
    PopoverButton *m_runRules = nullptr;
    PopoverButton *m_dryRun = nullptr;
    PopoverButton *m_cleanCaches = nullptr;
    PopoverButton *m_rollback = nullptr;
    PopoverButton *m_inspect = nullptr;
    PopoverButton *m_showInFinder = nullptr;
    PopoverButton *m_snapshots = nullptr;
    PopoverButton *m_junk = nullptr;
    QList<PopoverButton *> m_buttons;
    ActivityDot *m_tierDot = nullptr;
    ActivityDot *m_appsDot = nullptr;
    ActivityDot *m_transfersDot = nullptr;
    QWidget *m_outputBox = nullptr;
    OutputPane *m_output = nullptr;
};
