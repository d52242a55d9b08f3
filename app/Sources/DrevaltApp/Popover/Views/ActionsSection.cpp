#include "Popover/Views/ActionsSection.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "AppRelocation/AppRelocationStartup.h"
#include "Junk/JunkSwitches.h"
#include "JunkCurtain/JunkController.h"
#include "Popover/ServiceRows.h"
#include "Popover/Views/ActivityDot.h"
#include "Popover/Views/OutputPane.h"
#include "Popover/Views/PopoverButton.h"
#include "Popover/Views/PopoverPalette.h"
#include "Relocation/LocalFolderMover.h"
#include "Service/StatusModel.h"
#include "Space/FreeSpaceResult.h"
#include "Transfers/SyncManager.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kDimmed = 0.4;
constexpr double kPausedFreeSpace = 0.55;
const QString kCommandProperty = u"serviceCommand"_s;

QColor tinted(PopoverColour role, double alpha, const QPalette &palette)
{
    QColor c = PopoverPalette::colour(role, palette);
    c.setAlphaF(float(alpha));
    return c;
}

void call(const std::function<void()> &action)
{
    if (action)
        action();
}

} // namespace

ActionsSection::ActionsSection(
    StatusModel *model, const ContentViewActions &actions, const ContentViewStores &stores, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(actions)
    , m_stores(stores)
{
    setObjectName(u"actionsSection"_s);
    const QPalette &p = palette();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 10, 14, 10);
    column->setSpacing(6);

    m_freeSpace = new PopoverButton(PopoverButton::Kind::Prominent, u"sparkles"_s, u"Free Up Space Now"_s, this);
    m_freeSpace->setObjectName(u"freeUpSpaceButton"_s);
    m_freeSpace->setForeground(Qt::white);
    connect(m_freeSpace, &QAbstractButton::clicked, this, [this] {
        if (m_stores.freeSpace && !m_stores.freeSpace->freeSpaceRunning())
            m_stores.freeSpace->runFreeSpace();
        emit freeSpaceProgressRequested();
    });
    m_buttons << m_freeSpace;
    column->addWidget(m_freeSpace);

    m_stop = new PopoverButton(PopoverButton::Kind::Tile, u"stop.fill"_s, u"Stop Service"_s, this);
    m_stop->setBackground(tinted(PopoverColour::Red, 0.1, p));
    m_stop->setForeground(PopoverPalette::colour(PopoverColour::Red, p));
    m_stop->setToolTip(u"Unload the LaunchAgent. Service will stop running."_s);
    m_stop->setProperty(kCommandProperty.toUtf8().constData(), u"stop-service"_s);
    connect(m_stop, &QAbstractButton::clicked, this, [this] {
        if (m_model && !m_model->actionsInFlight().contains(u"stop-service"_s))
            m_model->stopService();
    });
    m_buttons << m_stop;
    m_pauseResume = commandButton(u"pause.fill"_s, u"Pause"_s, u"pause"_s);
    column->addWidget(pair(m_stop, m_pauseResume));

    m_runRules = commandButton(u"play.rectangle.fill"_s, u"Run Rules Only"_s, u"relocate-now"_s);
    m_dryRun = commandButton(u"eye"_s, u"Dry Run"_s, u"dry-run"_s);
    column->addWidget(pair(m_runRules, m_dryRun));
    m_cleanCaches = commandButton(u"trash.circle"_s, u"Clean App Caches"_s, u"clean-app-caches"_s);
    m_rollback = new PopoverButton(PopoverButton::Kind::Tile, u"arrow.uturn.backward"_s, u"Rollback Last Batch"_s, this);
    m_rollback->setBackground(tinted(PopoverColour::Red, 0.1, p));
    m_rollback->setForeground(PopoverPalette::colour(PopoverColour::Red, p));
    m_rollback->setProperty(kCommandProperty.toUtf8().constData(), u"rollback --yes"_s);
    connect(m_rollback, &QAbstractButton::clicked, this, &ActionsSection::rollbackConfirmRequested);
    m_buttons << m_rollback;
    column->addWidget(pair(m_cleanCaches, m_rollback));

    m_inspect = new PopoverButton(PopoverButton::Kind::Tile, u"magnifyingglass"_s, u"Inspect NVMe"_s, this);
    m_inspect->setBackground(PopoverPalette::controlBackground(p));
    m_inspect->setForeground(PopoverPalette::colour(PopoverColour::Primary, p));
    m_inspect->setToolTip(u"UUID, filesystem, marker, validate, reveal in Finder"_s);
    connect(m_inspect, &QAbstractButton::clicked, this, [this] { call(m_actions.openDriveInspector); });
    m_buttons << m_inspect;
    m_showInFinder = new PopoverButton(PopoverButton::Kind::Tile, u"folder"_s, u"Show in Finder"_s, this);
    m_showInFinder->setBackground(PopoverPalette::controlBackground(p));
    m_showInFinder->setForeground(PopoverPalette::colour(PopoverColour::Primary, p));
    connect(m_showInFinder, &QAbstractButton::clicked, this, [this] {
        if (m_model)
            m_model->runServiceCommand(u"show-in-finder"_s, {}, StatusModel::commandLimit(u"show-in-finder"_s));
    });
    m_buttons << m_showInFinder;
    column->addWidget(pair(m_inspect, m_showInFinder));

    column->addWidget(pair(toolTile(u"rectangle.split.2x1"_s, u"Tier"_s,
                               u"Tier between drives \u2014 pair folders, then Move / Merge / Relocate."_s,
                               [this] { call(m_actions.openTwoPane); }, &m_tierDot),
        toolTile(u"app.badge"_s, u"Apps"_s, u"Relocate large applications to NVMe or restore them"_s,
            [this] { call(m_actions.openApps); }, &m_appsDot)));
    column->addWidget(pair(toolTile(u"arrow.left.arrow.right.circle"_s, u"Transfers"_s,
                               u"File and folder sync, copy, and move"_s, [this] { call(m_actions.openTransfers); },
                               &m_transfersDot),
        toolTile(u"magnifyingglass.circle"_s, u"Storage Inspector"_s,
            u"Find out where your disk space actually lives \u2014 move folders to NVMe and manage auto-sync."_s,
            [this] { call(m_actions.openStorageInspector); }, nullptr)));
    m_snapshots = toolTile(u"clock.arrow.circlepath"_s, u"Local Snapshots"_s,
        u"Reclaim space from old APFS local snapshots \u2014 your Time Machine backups are never touched."_s,
        [this] { call(m_stores.openLocalSnapshots); }, nullptr);
    m_junk = toolTile(u"tray.full"_s, u"Zozi Zore"_s, u"Open the Zozi Zore \u2014 your clipboard scraps and quick notes."_s,
        [this] {
            if (m_stores.junk)
                m_stores.junk->openWindow();
        },
        nullptr);
    column->addWidget(pair(m_snapshots, m_junk));

    m_outputBox = new QWidget(this);
    auto *outputColumn = new QVBoxLayout(m_outputBox);
    outputColumn->setContentsMargins(0, 0, 0, 0);
    outputColumn->setSpacing(4);
    m_output = new OutputPane(model, m_outputBox);
    outputColumn->addWidget(m_output);
    m_outputBox->hide();
    column->addWidget(m_outputBox);
}

PopoverButton *ActionsSection::commandButton(const QString &symbol, const QString &title, const QString &command)
{
    auto *b = new PopoverButton(PopoverButton::Kind::Tile, symbol, title, this);
    b->setBackground(PopoverPalette::controlBackground(palette()));
    b->setForeground(PopoverPalette::colour(PopoverColour::Primary, palette()));
    b->setProperty(kCommandProperty.toUtf8().constData(), command);
    connect(b, &QAbstractButton::clicked, this,
        [this, b] { runServiceAction(b->property(kCommandProperty.toUtf8().constData()).toString()); });
    m_buttons << b;
    return b;
}

PopoverButton *ActionsSection::toolTile(const QString &symbol, const QString &title, const QString &tooltip,
    std::function<void()> action, ActivityDot **dot)
{
    auto *b = new PopoverButton(PopoverButton::Kind::Tile, symbol, title, this);
    b->setBackground(tinted(PopoverColour::Accent, 0.1, palette()));
    b->setForeground(PopoverPalette::colour(PopoverColour::Accent, palette()));
    b->setToolTip(tooltip);
    connect(b, &QAbstractButton::clicked, this, [action = std::move(action)] { call(action); });
    if (dot) {
        *dot = new ActivityDot(false, b);
        (*dot)->setObjectName(title + u"Dot"_s);
        // Top-trailing, inset 4; kept there as the tile resizes.
        auto *place = new QHBoxLayout(b);
        place->setContentsMargins(4, 4, 4, 4);
        place->addStretch();
        place->addWidget(*dot, 0, Qt::AlignTop);
    }
    m_buttons << b;
    return b;
}

QWidget *ActionsSection::pair(QWidget *left, QWidget *right)
{
    auto *row = new QWidget(this);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(left, 1);
    layout->addWidget(right, 1);
    return row;
}

void ActionsSection::runServiceAction(const QString &command)
{
    if (!m_model || m_model->actionsInFlight().contains(command))
        return;
    m_model->runServiceCommand(command, {}, StatusModel::commandLimit(command));
}

void ActionsSection::renderCommand(PopoverButton *button, const QString &command)
{
    const bool busy = m_model && m_model->actionsInFlight().contains(command);
    button->setBusy(busy);
}

bool ActionsSection::junkAllowed() const
{
    return !m_stores.junkSwitches || m_stores.junkSwitches->junkAllowed();
}

bool ActionsSection::folderMoveActive() const
{
    for (const MoveJob &job : LocalFolderMover::shared().jobs()) {
        if (!isTerminal(job.manifest.phase))
            return true;
    }
    return false;
}

void ActionsSection::render(const ServiceStatus &s)
{
    if (!m_model)
        return;
    const QPalette &p = palette();
    const QSet<QString> &inFlight = m_model->actionsInFlight();

    const bool running = m_stores.freeSpace && m_stores.freeSpace->freeSpaceRunning();
    m_freeSpace->setBusy(running);
    m_freeSpace->setBackground(s.paused ? QColor(0x8e, 0x8e, 0x93) : PopoverPalette::colour(PopoverColour::Accent, p));
    m_freeSpace->setOpacity(s.paused ? kPausedFreeSpace : 1.0);
    m_freeSpace->setEnabled(!s.paused);
    m_freeSpace->setText(running ? u"Free Up Space \u2014 view live progress"_s : u"Free Up Space Now"_s);
    m_freeSpace->setSubtitle(running ? u"Tap to surface streaming output \u00b7 run continues in background"_s
                                     : u"Relocate rule-matched paths to NVMe and clean app caches"_s);
    m_freeSpace->setToolTip(s.paused ? u"Resume the service first to run actions"_s
            : running                ? u"Already running \u2014 click to see live progress"_s
                                     : u"Run relocation + cache cleanup in one shot"_s);

    const bool stopping = inFlight.contains(u"stop-service"_s);
    m_stop->setBusy(stopping);
    m_stop->setEnabled(!stopping);

    const QString control = s.paused ? u"resume"_s : u"pause"_s;
    m_pauseResume->setProperty(kCommandProperty.toUtf8().constData(), control);
    m_pauseResume->setText(s.paused ? u"Resume"_s : u"Pause"_s);
    m_pauseResume->setAccessibleName(m_pauseResume->text());
    m_pauseResume->setSymbol(s.paused ? u"play.fill"_s : u"pause.fill"_s);
    const PopoverColour tint = s.paused ? PopoverColour::Green : PopoverColour::Orange;
    m_pauseResume->setBackground(tinted(tint, 0.12, p));
    m_pauseResume->setForeground(PopoverPalette::colour(tint, p));
    m_pauseResume->setToolTip(
        s.paused ? u"Resume automatic actions."_s : u"Halt automatic actions (service keeps running)."_s);
    renderCommand(m_pauseResume, control);
    m_pauseResume->setEnabled(!inFlight.contains(control));

    const bool runnable = ServiceRows::rulesRunnable(s);
    renderCommand(m_runRules, u"relocate-now"_s);
    m_runRules->setEnabled(!inFlight.contains(u"relocate-now"_s) && runnable);
    m_runRules->setOpacity(runnable ? 1.0 : kDimmed);

    renderCommand(m_dryRun, u"dry-run"_s);
    m_dryRun->setEnabled(!inFlight.contains(u"dry-run"_s));

    renderCommand(m_cleanCaches, u"clean-app-caches"_s);
    m_cleanCaches->setEnabled(!inFlight.contains(u"clean-app-caches"_s) && !s.paused);
    m_cleanCaches->setOpacity(s.paused ? kDimmed : 1.0);

    renderCommand(m_rollback, u"rollback --yes"_s);
    m_rollback->setEnabled(!inFlight.contains(u"rollback --yes"_s));

    m_showInFinder->setEnabled(s.mounted);
    m_showInFinder->setOpacity(s.mounted ? 1.0 : kDimmed);
    m_showInFinder->setToolTip(u"Open "_s + s.nvmePath + u" in Finder"_s);

    m_tierDot->setActive(folderMoveActive());
    m_appsDot->setActive(m_stores.appRelocator && m_stores.appRelocator->hasUnfinishedPendingJobs());
    m_transfersDot->setActive(m_stores.syncManager && ServiceRows::anyActiveSyncState(m_stores.syncManager->jobStates()));
    // Without the Zozi Zore tile, Local Snapshots fills its row alone.
    m_junk->setVisible(junkAllowed());

    m_output->render();
    m_outputBox->setVisible(!m_model->actionOutput().isEmpty());
}

PopoverButton *ActionsSection::button(const QString &title) const
{
    for (PopoverButton *b : m_buttons) {
        if (b->text() == title)
            return b;
    }
    return nullptr;
}

ActivityDot *ActionsSection::tierDot() const
{
    return m_tierDot;
}

ActivityDot *ActionsSection::appsDot() const
{
    return m_appsDot;
}

ActivityDot *ActionsSection::transfersDot() const
{
    return m_transfersDot;
}

OutputPane *ActionsSection::outputPane() const
{
    return m_output;
}
