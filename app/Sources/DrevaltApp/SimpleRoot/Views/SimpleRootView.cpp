/*
 * Hosts the simple window's content in a graphics scene, so a design of fixed width can be scaled
 * to the window's width. The constructor fills in absent services, builds the tab model, the
 * content and its proxy, and connects tabs, shortcuts, bus messages and the Learning Center.
 * Showing the view selects the first tab, lays out the scene, grows the window when content needs
 * more height and then offers the welcome sheet. Choices from the More menu, the Learning Center
 * and the Home view end mostly in the optional callbacks of m_actions. Callbacks that can arrive
 * late hold a QPointer to the view.
 */
#include "SimpleRoot/Views/SimpleRootView.h"

#include <algorithm>
#include <cmath>

#include <QCursor>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHideEvent>
#include <QMenu>
#include <QScreen>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include "Foundation/AppVersion.h"
#include "AppsWindow/Views/AppsWindowView.h"
#include "Cloud/CloudRoots.h"
#include "Engagement/EngagementStore.h"
#include "Engagement/Views/LearningCenterPanel.h"
#include "Foundation/WebAddress.h"
#include "JunkWindow/Views/JunkWindowView.h"
#include "Platform/AppBus.h"
#include "Platform/UserDefaults.h"
#include "Platform/Workspace.h"
#include "RestorePoints/TimeMachineManager.h"
#include "Service/StatusModel.h"
#include "SimpleHome/Views/SimpleHomeView.h"
#include "SimpleRoot/LearningCenterPlacement.h"
#include "SimpleRoot/Views/LearningCenterOverlay.h"
#include "SimpleRoot/Views/NativeMoreMenu.h"
#include "SimpleRoot/Views/SimpleHeaderButton.h"
#include "SimpleRoot/Views/SimpleRootContent.h"
#include "SimpleRoot/Views/SimpleRootDialogs.h"
#include "SimpleRoot/Views/SimpleWelcomeView.h"
#include "Space/ICloudOptimiser.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kWelcomeSeenKey = u"SimpleWelcomeSeen"_s;

bool storedWelcomeSeen()
{
    const QVariant value = UserDefaults::shared().value(kWelcomeSeenKey);
    // Needs a stored boolean: a missing value, or text such as "true", counts as not seen.
    return value.typeId() == QMetaType::Bool && value.toBool();
}

} // namespace

// Absent services are replaced first, because later code calls these without a test. The status
// model, the engagement store and the two feature callbacks have no replacement and may stay
// empty. The tab model comes before the content, which keeps a reference to it.
SimpleRootView::SimpleRootView(Services services, Actions actions, Tab initialTab, QWidget *parent)
    : QWidget(parent)
    , m_services(std::move(services))
    , m_actions(std::move(actions))
    , m_initialTab(initialTab)
{
    setObjectName(u"SimpleRootView"_s);
    Services &s = m_services;
    if (!s.cloudRoots)
        s.cloudRoots = &CloudRoots::shared();
    if (!s.cloudOptimiser)
        s.cloudOptimiser = &ICloudOptimiser::shared();
    if (!s.rollBackLatest)
        s.rollBackLatest = [](std::function<void(const RollbackResult &)> done) {
            TimeMachineManager::shared().rollBackLatest(std::move(done));
        };
    if (!s.shortVersion)
        s.shortVersion = [] {
            return AppVersion::infoDictionaryString(u"CFBundleShortVersionString"_s);
        };
    if (!s.openURL)
        s.openURL = [](const QUrl &url) {
            return Workspace::shared().open(url.toString(QUrl::FullyEncoded));
        };
    if (!s.schedule)
        s.schedule = [this](std::chrono::milliseconds delay, std::function<void()> work) {
            // With this view as the timer's context, pending work is dropped if the view is
            // deleted before the delay ends.
            QTimer::singleShot(delay, this, std::move(work));
        };

    m_tabs = new SimpleTabModel(m_services.junkInEffect, this);
    m_scene = new QGraphicsScene(this);
    m_view = new QGraphicsView(m_scene, this);
    m_view->setObjectName(u"SimpleRootScaler"_s);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // layOutScene() sets scale and origin itself; an anchor would make the view shift the scene on
    // each change of transform or size.
    m_view->setTransformationAnchor(QGraphicsView::NoAnchor);
    m_view->setResizeAnchor(QGraphicsView::NoAnchor);
    m_view->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    m_view->setBackgroundRole(QPalette::Window);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    // Made without a parent, because a scene accepts only a top-level widget; the proxy owns it
    // from then on.
    m_content = new SimpleRootContent(*m_tabs, [this](Tab tab) { return makeTabView(tab); });
    m_proxy = m_scene->addWidget(m_content);
    // Otherwise the content's own minimum would keep the proxy taller than a low window when
    // layOutScene() sets its geometry.
    m_proxy->setMinimumSize(0, 0);
    m_content->installEventFilter(this);

    connect(m_tabs, &SimpleTabModel::selectedTabChanged, this, [this] { m_content->refreshTabs(); });
    connect(m_content, &SimpleRootContent::moreClicked, this, [this] { moreMenu(); });
    connect(m_content, &SimpleRootContent::learningClicked, this, [this] {
        // An item asked for by an earlier bus message must not be focused again when the user
        // opens the panel by hand. It is cleared first because opening reads it.
        m_learningFocusID.reset();
        setLearningCenterOpen(!m_learningOpen);
    });
    connect(m_content, &SimpleRootContent::resized, this, &SimpleRootView::placeLearningPanel);
    connect(m_content->learningOverlay(), &LearningCenterOverlay::outsideClicked, this, [this] {
        setLearningCenterOpen(false);
    });
    // Without a store the button stays in its plain state, since refreshLearning() then reports
    // nothing unseen.
    if (m_services.engagement)
        connect(m_services.engagement, &EngagementStore::contentChanged, this, &SimpleRootView::refreshLearning);
    refreshLearning();

    const auto shortcut = [this](const QKeySequence &keys, std::function<void()> action) {
        auto *added = new QShortcut(keys, this);
        // Works wherever the focus is inside the window, not just in this widget.
        added->setContext(Qt::WindowShortcut);
        connect(added, &QShortcut::activated, this, std::move(action));
    };
    // ⌘ is Ctrl here.
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_1), [this] { m_tabs->selectByNumber(1); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_2), [this] { m_tabs->selectByNumber(2); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_3), [this] { m_tabs->selectByNumber(3); });
    shortcut(QKeySequence(Qt::CTRL | Qt::Key_BracketRight), [this] { m_tabs->toggle(); });

    AppBus &bus = AppBus::shared();
    bus.observe(
        u"Velmora.simpleShowTab"_s, this, [this](const BusNotification &note) { m_tabs->showTabNamed(note.object); });
    bus.observe(u"Velmora.simpleToggleTab"_s, this, [this](const BusNotification &) { m_tabs->toggle(); });
    bus.observe(u"Velmora.openLearningCenter"_s, this, [this](const BusNotification &note) {
        // A text names the item to focus; any other object clears the focus.
        if (note.object.typeId() == QMetaType::QString)
            m_learningFocusID = note.object.toString();
        else
            m_learningFocusID.reset();
        // An open panel is told directly, because setLearningCenterOpen(true) returns early when
        // the panel is open already.
        if (LearningCenterPanel *panel = learningPanel())
            panel->setFocusID(m_learningFocusID);
        setLearningCenterOpen(true);
    });
    resize(1000, 800);
}

// Left to QObject, the children would be deleted in order of creation, the tab model before the
// scene.
SimpleRootView::~SimpleRootView()
{
    // The scene's proxy owns the content; it goes before the tab model it reads.
    delete m_scene;
}

// Ratio of the given width to the design width: 1680 / 1120 = 1.5. Results below kMinimumScale are
// raised to it, so in a very narrow window the design is cut off at the right instead of shrinking
// further.
double SimpleRootView::scaleFor(double width)
{
    return std::max(width / SimpleRootContent::kDesignWidth, kMinimumScale);
}

double SimpleRootView::scale() const
{
    return m_scale;
}

SimpleTabModel &SimpleRootView::tabs()
{
    return *m_tabs;
}

SimpleRootView::Tab SimpleRootView::tab() const
{
    return m_tabs->selectedTab();
}

bool SimpleRootView::welcomeSeen() const
{
    return storedWelcomeSeen();
}

SimpleRootContent *SimpleRootView::content() const
{
    return m_content;
}

QGraphicsView *SimpleRootView::graphicsView() const
{
    return m_view;
}

// Passes through three coordinate systems: the widget's to the content's, then to the scene's by
// the proxy, then to the viewport's by the scaled view. At scale 1.5 the content point (100, 40)
// lands at (150, 60) in the viewport. `widget` must be the content or lie inside it, as mapTo()
// requires.
QPoint SimpleRootView::mapContentToGlobal(const QWidget *widget, QPointF point) const
{
    const QPointF inContent = widget == m_content ? point : QPointF(widget->mapTo(m_content, point.toPoint()));
    const QPointF inScene = m_proxy->mapToScene(inContent);
    return m_view->viewport()->mapToGlobal(m_view->mapFromScene(inScene));
}

QRect SimpleRootView::onScreen(const QWidget &widget)
{
    return screenRectOf(widget);
}

// Gives a new view without a parent; refreshTabs() in the content adopts it and later deletes it.
// Home leaves the switch and is built below.
QWidget *SimpleRootView::makeTabView(Tab tab)
{
    switch (tab) {
    case Tab::Apps:
        return new AppsWindowView(m_services.statusModel, true);
    case Tab::JunkYard:
        return new JunkWindowView;
    case Tab::Home:
        break;
    }
    HomeScreen::Services home;
    home.ruzoda = m_services.ruzoda;
    // The Home view reaches back through this object for the HomeHost methods at the end of the
    // file, so it must not outlive it.
    return new SimpleHomeView(m_services.statusModel, *this, std::move(home));
}

void SimpleRootView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_tabs->applyInitialTab(m_initialTab);
    // Without a parent this view is its own window and needs no filter. After a move to another
    // window the old one is released first, so its events no longer reach keepSheetOnTop().
    if (window() != this && m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    // The offered tabs are asked again whenever the window comes back.
    m_content->refreshTabs();
    layOutScene();
    // The opening height counts as the view's own, so the first growToContent() does not take it
    // for a size the user chose.
    if (m_ownHeights.empty())
        m_ownHeights.push_back(window()->height());
    // Needs the scale that layOutScene() has just computed.
    growToContent();
    // After the window is on screen, so the sheet attaches to it.
    QTimer::singleShot(0, this, &SimpleRootView::presentWelcomeIfNeeded);
}

void SimpleRootView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // The sheet goes with its window, unfinished: it comes back when the window does.
    if (m_welcome && !event->spontaneous())
        m_welcome->hide();
}

// Watches two objects: the content, whose layout requests may call for a taller window, and the
// surrounding window, whose events may put it above the welcome sheet. It only observes; the
// events go on to their targets.
bool SimpleRootView::eventFilter(QObject *watched, QEvent *event)
{
    // After the content's layout has taken the request, so its minimum height is current.
    if (watched == m_content && event->type() == QEvent::LayoutRequest && !m_growQueued) {
        // Many requests can arrive in one turn of the event loop; the flag folds them into a
        // single check. It is cleared before that check, so a request caused by the growing can
        // queue another.
        m_growQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_growQueued = false;
            growToContent();
        });
    }
    if (watched == m_watchedWindow) {
        switch (event->type()) {
        case QEvent::WinIdChange:
        case QEvent::Show:
        case QEvent::WindowActivate:
            // Deferred until the window has handled the event itself, so its native window is up
            // to date when the sheet is tied to it.
            QTimer::singleShot(0, this, &SimpleRootView::keepSheetOnTop);
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SimpleRootView::keepSheetOnTop()
{
    // A sheet hidden along with its window stays hidden; presentWelcomeIfNeeded() opens it again.
    if (!m_welcome || !m_welcome->isVisible())
        return;
    // A changed Dock presence makes the window's native window anew, which drops the
    // sheet's link to it and stacks the window above the sheet.
    if (QWindow *sheet = m_welcome->windowHandle())
        sheet->setTransientParent(window()->windowHandle());
    m_welcome->raise();
    m_welcome->activateWindow();
}

void SimpleRootView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOutScene();
}

// Fits the design width to the viewport and gives the content the height that results. A viewport
// of 1680 by 900 gives scale 1.5 and a content of 1120 by 600, which the transform enlarges to
// fill the viewport again.
void SimpleRootView::layOutScene()
{
    // The viewport may still be without a size before the first layout pass; the view's own size
    // is used then, so the content is not laid out with no height.
    const QSize area = m_view->viewport()->size().isEmpty() ? size() : m_view->viewport()->size();
    m_scale = scaleFor(area.width());
    const QRectF design(0, 0, SimpleRootContent::kDesignWidth, area.height() / m_scale);
    m_proxy->setGeometry(design);
    m_scene->setSceneRect(design);
    m_view->setTransform(QTransform::fromScale(m_scale, m_scale));
    m_view->centerOn(0, 0);
}

// Makes the window taller, never lower, until the content's minimum height fits or the screen's
// free area is used up. A maximised or full-screen window is left alone, as is a hidden one.
void SimpleRootView::growToContent()
{
    QWidget *frame = window();
    if (m_userSized || !frame->isVisible() || (frame->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    // A height that is not in the list was not set here, so it is taken as the user's choice. The
    // flag then ends automatic growth, and nothing in this file clears it.
    if (std::find(m_ownHeights.begin(), m_ownHeights.end(), frame->height()) == m_ownHeights.end()) {
        m_userSized = true;
        return;
    }
    // Turns design pixels into window pixels, rounded up so no row is lost: a minimum of 700 at
    // scale 1.5 needs 1050, and a viewport 900 high falls short by 150.
    const int needed = int(std::ceil(m_content->minimumSizeHint().height() * m_scale));
    const int shortfall = needed - m_view->viewport()->height();
    QScreen *screen = frame->screen();
    if (shortfall <= 0 || !screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect outer = frame->frameGeometry();
    const int decorations = outer.height() - frame->height();
    // Title bar and borders have to fit as well: with a free height of 1000 and 30 of decorations,
    // the window gets at most 970.
    const int height = std::min(frame->height() + shortfall, area.height() - decorations);
    if (height <= frame->height())
        return;
    // Centred as it was, moved up where the free area ends.
    const int outerHeight = height + decorations;
    // Half the growth goes upwards: 150 more pixels move a top at 200 to 125. QRect::bottom() is
    // the last row inside, hence the + 1. The cap on the height keeps the upper limit from falling
    // below area.top(), which std::clamp requires.
    const int top = std::clamp(outer.top() - (height - frame->height()) / 2, area.top(), area.bottom() + 1 - outerHeight);
    // Recorded before resize(), so a check that the resize sets off already knows this height.
    m_ownHeights.push_back(height);
    frame->resize(frame->width(), height);
    frame->move(outer.left(), top);
}

void SimpleRootView::presentWelcomeIfNeeded()
{
    // This runs from a zero timer, and the view may have been hidden in the meantime.
    if (storedWelcomeSeen() || !isVisible())
        return;
    // A window closed under its sheet gets it back when it shows again.
    if (m_welcome) {
        if (!m_welcome->isVisible())
            m_welcome->open();
        return;
    }
    auto *sheet = new SimpleWelcomeView([this] { setWelcomeSeen(); }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    // However it goes away, the welcome has been seen.
    connect(sheet, &QDialog::finished, this, [this] { setWelcomeSeen(); });
    // Remembered before it opens, so that keepSheetOnTop(), hideEvent() and a second showing act
    // on this sheet and no other is made.
    m_welcome = sheet;
    sheet->open();
}

void SimpleRootView::setWelcomeSeen()
{
    // Reached both from the sheet's own callback and from finished(), so the second call writes
    // nothing.
    if (!storedWelcomeSeen())
        UserDefaults::shared().setValue(kWelcomeSeenKey, true);
}

// The More menu.

std::vector<MoreMenuEntry> SimpleRootView::moreMenuEntries() const
{
    // Collected at the moment of the call, so the menu reflects the present cloud folders and
    // feature state. An unset ruzodaEnabled callback counts as off.
    MoreMenuBuilder::Inputs inputs;
    inputs.shortVersion = m_services.shortVersion();
    inputs.ruzodaEnabled = m_services.ruzodaEnabled && m_services.ruzodaEnabled();
    inputs.cloudRoots = m_services.cloudRoots->roots();
    return MoreMenuBuilder::entries(inputs);
}

// popup() does not wait, so the choice arrives after this returns, through a callback that checks
// the view still exists. The menu deletes itself on closing; do not keep the result longer than
// that.
QMenu *SimpleRootView::moreMenu()
{
    QPointer<SimpleRootView> self(this);
    QMenu *menu = NativeMoreMenu::build(
        moreMenuEntries(),
        [self](const MoreMenuEntry &entry) {
            if (self)
                self->chooseMoreMenuEntry(entry);
        },
        this);
    menu->popup(QCursor::pos());
    return menu;
}

// Maps a chosen entry to its effect. Most go to a callback through run(), which ignores an unset
// one; eject, unpair and undo ask first in a sheet, and `argument` is used only for service
// commands and cloud folders.
void SimpleRootView::chooseMoreMenuEntry(const MoreMenuEntry &entry)
{
    using A = MoreMenuAction;
    const Actions &a = m_actions;
    // Left without a default case, so the compiler can warn when a new action has no branch here.
    switch (entry.action) {
    case A::None:
        return;
    case A::OpenStorageInspector:
        return run(a.openStorageInspector);
    case A::OpenCharts:
        return run(a.openCharts);
    case A::OpenDriveBrowser:
        return run(a.openDriveBrowser);
    case A::OpenSnapshots:
        return run(a.openSnapshots);
    case A::OpenDriveInspector:
        return run(a.openDriveInspector);
    case A::OpenAutomaticMoves:
        return run(a.openAutomaticMoves);
    case A::RunServiceCommand:
        return runServiceAction(entry.argument);
    case A::OpenTransfers:
        return run(a.openTransfers);
    case A::OpenAccounts:
        return run(a.openAccounts);
    case A::OpenRuzodaDevices:
        AppBus::shared().post(u"Velmora.openRuzodaDevices"_s);
        return;
    case A::OpenRuzodaActivity:
        AppBus::shared().post(u"Velmora.openRuzodaActivity"_s);
        return;
    case A::OptimiseCloudRoot:
        m_services.cloudOptimiser->run(entry.argument);
        return;
    case A::ChooseDrive:
        return run(a.chooseDrive);
    case A::TransferDrive:
        return openDriveTransfer(TransferMode::Transfer);
    case A::BackUpDrive:
        return openDriveTransfer(TransferMode::Backup);
    case A::ConfirmEject:
        return confirmEject();
    case A::ConfirmUnpair:
        return confirmUnpair();
    case A::OpenJobInsights:
        return run(a.openJobInsights);
    case A::OpenLog:
        return run(a.openLog);
    case A::OpenVerifySetup:
        return run(a.openVerifySetup);
    case A::ShowSetupWizard:
        return run(a.showSetupWizard);
    case A::ConfirmUndo:
        return confirmUndo();
    case A::OpenRestorePoints:
        return run(a.openRestorePoints);
    case A::SwitchToAdvanced:
        return run(a.switchToAdvanced);
    case A::OpenSettings:
        return run(a.openSettings);
    case A::Restart:
        return run(a.restart);
    case A::Quit:
        return run(a.quit);
    }
}

void SimpleRootView::runServiceAction(const QString &command)
{
    // A failure lands in the status model, which the Home tab shows.
    if (m_services.statusModel)
        m_services.statusModel->runServiceCommand(command, {}, StatusModel::commandLimit(command));
}

// The command is sent only from the Eject button. The sheet does not block, so its action checks
// that the view still exists.
void SimpleRootView::confirmEject()
{
    QPointer<SimpleRootView> self(this);
    SimpleRootDialogs::present(this,
        u"Eject your fast drive?"_s,
        u"Relocated folders and apps won't be reachable until you plug the drive back in."_s,
        { { u"Eject"_s,
              QMessageBox::DestructiveRole,
              [self] {
                  if (self)
                      self->runServiceAction(u"eject-nvme"_s);
              } },
            { u"Cancel"_s, QMessageBox::RejectRole, {} } });
}

// Nothing is unpaired here: the first button only runs chooseDrive. That callback is copied into
// the sheet and does not use this view, so it needs no guard.
void SimpleRootView::confirmUnpair()
{
    SimpleRootDialogs::present(this,
        u"Unpair external drive?"_s,
        u"Velmora will stop using the current external drive and let you set up a different one (e.g. a new NVMe). "
        u"Files already relocated stay on the old drive — reconnect it, or use Transfer to a New Drive first, to "
        u"keep managing them. Nothing is deleted."_s,
        { { u"Choose a Different Drive…"_s, QMessageBox::ActionRole, m_actions.chooseDrive },
            { u"Cancel"_s, QMessageBox::RejectRole, {} } });
}

// Offers two ways on: Undo goes to undoLastBatch(), while the second button opens the restore
// points and leaves the moves as they are.
void SimpleRootView::confirmUndo()
{
    QPointer<SimpleRootView> self(this);
    SimpleRootDialogs::present(this,
        u"Undo the last batch of moves?"_s,
        u"Everything moved in the most recent batch will be put back to this Mac. Your files aren't deleted — "
        u"they're copied back. Cache cleanups can't be undone."_s,
        { { u"Undo"_s,
              QMessageBox::DestructiveRole,
              [self] {
                  if (self)
                      self->undoLastBatch();
              } },
            { u"Open Restore Points…"_s, QMessageBox::ActionRole, m_actions.openRestorePoints },
            { u"Cancel"_s, QMessageBox::RejectRole, {} } });
}

// The result comes back through a callback, possibly after the view is gone, hence the guard. The
// message is shown whatever the outcome was.
void SimpleRootView::undoLastBatch()
{
    QPointer<SimpleRootView> self(this);
    m_services.rollBackLatest([self](const RollbackResult &result) {
        if (self)
            self->presentRollbackMessage(result.message);
    });
}

void SimpleRootView::presentRollbackMessage(const QString &message)
{
    // The reject role lets Escape close the sheet too, and a single button gives it the
    // information icon.
    SimpleRootDialogs::present(this, u"Roll back"_s, message, { { u"OK"_s, QMessageBox::RejectRole, {} } });
}

// Calling an empty std::function throws, so an action the owner left unset simply does nothing.
void SimpleRootView::run(const std::function<void()> &action)
{
    if (action)
        action();
}

// The Learning Center.

bool SimpleRootView::isLearningCenterOpen() const
{
    return m_learningOpen;
}

const std::optional<QString> &SimpleRootView::learningFocusID() const
{
    return m_learningFocusID;
}

LearningCenterPanel *SimpleRootView::learningPanel() const
{
    return m_content->learningOverlay()->panel();
}

// Both opening and closing pass through here, which keeps the flag, the overlay and the button's
// look in step. A call that asks for the present state does nothing, so an open panel is not made
// anew.
void SimpleRootView::setLearningCenterOpen(bool open)
{
    if (open == m_learningOpen)
        return;
    m_learningOpen = open;
    LearningCenterOverlay *overlay = m_content->learningOverlay();
    if (!open) {
        overlay->dismiss();
        refreshLearning();
        return;
    }
    if (m_services.engagement) {
        // Placement is worked out first, because the panel takes its beak offset and maximum
        // height at construction.
        const LearningCenterPlacement placement =
            LearningCenterPlacement::place(m_content->learningAnchor(), QSizeF(m_content->size()));
        QPointer<SimpleRootView> self(this);
        auto *panel = new LearningCenterPanel(
            *m_services.engagement,
            m_learningFocusID,
            placement.beakOffset,
            placement.maximumHeight,
            [self] {
                if (self)
                    self->setLearningCenterOpen(false);
            },
            [self](const NotifAction &action) {
                if (self)
                    self->handleLearningAction(action);
            });
        overlay->present(panel, QPointF(placement.x, placement.y));
        // Done before refreshLearning(), so the button is styled from what the store reports after
        // the marking.
        m_services.engagement->markContentSeen();
    }
    refreshLearning();
}

// Runs on each resize of the content and repeats the calculation made at opening. The panel itself
// is kept and only moved and resized.
void SimpleRootView::placeLearningPanel()
{
    LearningCenterPanel *panel = learningPanel();
    if (!panel)
        return;
    const LearningCenterPlacement placement =
        LearningCenterPlacement::place(m_content->learningAnchor(), QSizeF(m_content->size()));
    panel->setPlacement(placement.beakOffset, placement.maximumHeight);
    m_content->learningOverlay()->move(QPointF(placement.x, placement.y));
}

void SimpleRootView::refreshLearning()
{
    const bool unseen = m_services.engagement && m_services.engagement->hasUnseenContent();
    m_content->setLearningState(m_learningOpen, unseen);
}

// Goes over the kind twice. The first switch handles what leaves the panel open and returns; the
// rest falls out of it, the panel closes, and the second switch carries out the action.
void SimpleRootView::handleLearningAction(const NotifAction &action)
{
    using K = NotifAction::Kind;
    switch (action.kind()) {
    case K::OpenLearning:
        // With an id the open panel moves to that item. Without one the panel closes, and the
        // second switch has nothing to do for this kind.
        if (action.learningId()) {
            m_learningFocusID = action.learningId();
            if (LearningCenterPanel *panel = learningPanel())
                panel->setFocusID(m_learningFocusID);
            return;
        }
        break;
    case K::OpenUrl:
        // Stays open; anything but a web address is not opened.
        if (isWebAddress(action.url()))
            m_services.openURL(action.url());
        return;
    default:
        break;
    }
    setLearningCenterOpen(false);
    const Actions &a = m_actions;
    switch (action.kind()) {
    case K::OpenTransfers:
        return run(a.openTransfers);
    case K::ManageAccounts:
        return run(a.openAccounts);
    case K::OpenApps:
        return run(a.openAppsWindow);
    case K::FindBigFiles:
        return run(a.openStorageInspector);
    case K::OpenTier:
        return run(a.openDriveBrowser);
    case K::OpenCharts:
        return run(a.openCharts);
    case K::OpenRuzoda:
        AppBus::shared().post(u"Velmora.openRuzodaDevices"_s);
        return;
    case K::OpenJobInsights:
        AppBus::shared().post(u"velmora.openJobInsights"_s);
        return;
    case K::OpenSmartCare: {
        // Home is selected first, which builds its view if another tab was showing. The message
        // follows after kRunSmartCareDelay rather than in the same call.
        m_tabs->select(Tab::Home);
        m_services.schedule(kRunSmartCareDelay, [] { AppBus::shared().post(u"Velmora.runSmartCare"_s); });
        return;
    }
    default:
        return;
    }
}

// HomeHost.

void SimpleRootView::showAppsTab()
{
    m_tabs->select(Tab::Apps);
}

// Runs the owner's callback, whereas showAppsTab() stays in this view and changes its tab.
void SimpleRootView::openAppsWindow()
{
    run(m_actions.openAppsWindow);
}

// Takes an argument and so cannot use run(), but treats an unset callback the same way. The More
// menu's transfer and backup entries come through here too.
void SimpleRootView::openDriveTransfer(TransferMode mode)
{
    if (m_actions.openDriveTransfer)
        m_actions.openDriveTransfer(mode);
}

// From here to the end, each method forwards to the callback of the same name in m_actions and
// does nothing when it is unset.
void SimpleRootView::chooseDrive()
{
    run(m_actions.chooseDrive);
}

void SimpleRootView::openDriveBrowser()
{
    run(m_actions.openDriveBrowser);
}

void SimpleRootView::openStorageInspector()
{
    run(m_actions.openStorageInspector);
}

void SimpleRootView::openCharts()
{
    run(m_actions.openCharts);
}

void SimpleRootView::openTransfers()
{
    run(m_actions.openTransfers);
}

void SimpleRootView::openAccounts()
{
    run(m_actions.openAccounts);
}

void SimpleRootView::openSnapshots()
{
    run(m_actions.openSnapshots);
}

void SimpleRootView::openJobInsights()
{
    run(m_actions.openJobInsights);
}

void SimpleRootView::openAutomaticMoves()
{
    run(m_actions.openAutomaticMoves);
}

void SimpleRootView::openQuietHours()
{
    run(m_actions.openQuietHours);
}

void SimpleRootView::openFullDiskAccess()
{
    run(m_actions.openFullDiskAccess);
}

void SimpleRootView::showSetupWizard()
{
    run(m_actions.showSetupWizard);
}
