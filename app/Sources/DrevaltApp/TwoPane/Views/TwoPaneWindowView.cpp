#include "TwoPane/Views/TwoPaneWindowView.h"

#include <utility>

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "Drives/Views/DrivesStyle.h"
#include "Foundation/RsyncSupport.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/PlatformTexts.h"
#include "Platform/Views/AnchoredPopover.h"
#include "Platform/Views/SymbolImage.h"
#include "Popover/Views/PopoverButton.h"
#include "Relocation/MoverLog.h"
#include "Transfers/PairHistory.h"
#include "TwoPane/Views/DeleteConfirmView.h"
#include "TwoPane/Views/SendHereSheet.h"
#include "TwoPane/Views/TwoPaneLiveLogsPopover.h"
#include "TwoPane/Views/TwoPaneManifestsPopover.h"
#include "TwoPane/Views/TwoPaneRecentPairsPopover.h"
#include "TwoPane/Views/TwoPaneTierSettingsPopover.h"
#include "TwoPane/Views/TwoPaneMoveButton.h"
#include "TwoPane/Views/TwoPaneMovesPanelView.h"
#include "TwoPane/Views/TwoPanePaneView.h"
#include "TwoPane/Views/TwoPanePopoverStyle.h"

using namespace Qt::StringLiterals;

namespace
{

using Side = TwoPaneWindowModel::Side;
using Color = TwoPaneWindowModel::ToastColor;

QWidget *filledStrip(const QColor &fill, QWidget *parent)
{
    auto *strip = new QWidget(parent);
    strip->setAutoFillBackground(true);
    QPalette palette = strip->palette();
    palette.setColor(QPalette::Window, fill);
    strip->setPalette(palette);
    return strip;
}

void setLabelColour(QLabel *label, const QColor &colour)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}

TwoPaneWindowModel::Hooks openers(std::function<void()> openRemotesWindow, std::function<void()> openTransfersWindow)
{
    TwoPaneWindowModel::Hooks hooks;
    hooks.openRemotesWindow = std::move(openRemotesWindow);
    hooks.openTransfersWindow = std::move(openTransfersWindow);
    return hooks;
}

} // namespace

TwoPaneWindowView::TwoPaneWindowView(
    std::function<void()> openRemotesWindow, QWidget *parent, std::function<void()> openTransfersWindow)
    : TwoPaneWindowView(*new TwoPaneWindowModel(openers(std::move(openRemotesWindow), std::move(openTransfersWindow))),
          parent)
{
    m_model->setParent(this);
}

TwoPaneWindowView::TwoPaneWindowView(TwoPaneWindowModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(&model)
{
    setObjectName(u"TwoPaneWindowView"_s);
    setMinimumSize(kMinimumSize);
    // The open panel comes over the view there is: one made anew takes this over.
    m_model->setChooseFolder([self = QPointer(this)](const QString &message) -> std::optional<QString> {
        if (!self)
            return std::nullopt;
        const QString chosen = QFileDialog::getExistingDirectory(self, message);
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    });

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeToolbar());
    m_rsyncBanner = makeRsyncBanner();
    column->addWidget(m_rsyncBanner);
    m_scopeBanner = makePairScopeBanner();
    column->addWidget(m_scopeBanner);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *panes = new QHBoxLayout;
    panes->setSpacing(0);
    m_left = new TwoPanePaneView(*m_model, Side::Left, this);
    m_right = new TwoPanePaneView(*m_model, Side::Right, this);
    auto *divider = [this] {
        auto *line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Plain);
        line->setForegroundRole(QPalette::Mid);
        return line;
    }();
    panes->addWidget(m_left, 1);
    panes->addWidget(divider);
    panes->addWidget(makeMiddleColumn());
    auto *divider2 = new QFrame(this);
    divider2->setFrameShape(QFrame::VLine);
    divider2->setFrameShadow(QFrame::Plain);
    panes->addWidget(divider2);
    panes->addWidget(m_right, 1);
    column->addLayout(panes, 1);

    m_toastBar = new QWidget(this);
    auto *toastRow = new QHBoxLayout(m_toastBar);
    toastRow->setContentsMargins(10, 10, 10, 10);
    toastRow->setSpacing(6);
    m_toastIcon = new QLabel(m_toastBar);
    m_toast = DrivesStyle::text({}, InspectorPalette::font(this, -1), InspectorPalette::secondary(this), m_toastBar);
    m_toast->setObjectName(u"toast"_s);
    m_toast->setWordWrap(true);
    m_toast->setTextFormat(Qt::PlainText);
    toastRow->addWidget(m_toastIcon);
    toastRow->addWidget(m_toast, 1);
    column->addWidget(m_toastBar);

    connect(m_model, &TwoPaneWindowModel::stateChanged, this, &TwoPaneWindowView::refresh);
    connect(m_model, &TwoPaneWindowModel::selectionChanged, this, &TwoPaneWindowView::refresh);
    connect(m_model, &TwoPaneWindowModel::entriesChanged, this, &TwoPaneWindowView::refresh);
    refresh();
}

TwoPaneWindowModel &TwoPaneWindowView::model() const
{
    return *m_model;
}

TwoPanePaneView *TwoPaneWindowView::pane(Side side) const
{
    return side == Side::Left ? m_left : m_right;
}

void TwoPaneWindowView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first appearance picks the right pane's home and lists both panes; later ones, and a
    // view made anew on the same model, find the folders, pairing and selections as they were
    // left, listed afresh, since the folders may have changed while the window was closed.
    if (!m_model->hasAppeared()) {
        m_model->appear();
    } else if (!event->spontaneous()) {
        m_model->reloadLeftPane();
        m_model->reloadRightPane();
    }
    refresh();
}

QWidget *TwoPaneWindowView::makeToolbar()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(10);
    row->addWidget(InspectorPalette::symbolLabel(u"rectangle.split.2x1"_s, 22, InspectorPalette::accent(this), bar));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(DrivesStyle::text(
        u"Tier"_s, InspectorPalette::font(this, 1, QFont::DemiBold), palette().color(QPalette::WindowText), bar));
    QLabel *subtitle = DrivesStyle::text(
        u"Pair folders across drives, then Move, Merge, or Relocate selectively. Drilling into a subfolder on one side drills the other; nothing transfers until you press an arrow."_s,
        InspectorPalette::font(this, -1),
        InspectorPalette::secondary(this),
        bar);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    row->addLayout(titles, 1);
    m_clearSelections = new QPushButton(bar);
    m_clearSelections->setObjectName(u"clearSelections"_s);
    m_clearSelections->setIcon(SymbolImage::icon(u"checkmark.circle.badge.xmark"_s, InspectorPalette::accent(this)));
    m_clearSelections->setToolTip(u"Unselect every item in both panes."_s);
    connect(m_clearSelections, &QPushButton::clicked, this, [this] { m_model->clearSelections(); });
    row->addWidget(m_clearSelections);
    return bar;
}

QWidget *TwoPaneWindowView::makeRsyncBanner()
{
    QWidget *banner = filledStrip(InspectorPalette::faded(InspectorPalette::red(), 0.1), this);
    banner->setObjectName(u"rsyncBanner"_s);
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(8);
    row->addWidget(
        InspectorPalette::symbolLabel(u"exclamationmark.triangle.fill"_s, 16, InspectorPalette::red(), banner));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(DrivesStyle::text(u"GNU rsync 3.x is required to move files."_s,
        InspectorPalette::font(this, -2, QFont::DemiBold),
        InspectorPalette::red(),
        banner));
    QLabel *detail = DrivesStyle::text(PlatformTexts::rsyncBannerDetailText(),
        InspectorPalette::font(this, -3),
        InspectorPalette::secondary(this),
        banner);
    detail->setWordWrap(true);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    struct BannerButton {
        QString title;
        QString symbol;
        QString help;
        std::function<void()> action;
    };
    const BannerButton buttons[] = {
        { u"Copy `%1`"_s.arg(TwoPaneWindowModel::rsyncInstallCommand()),
            u"doc.on.doc"_s,
            u"Copy the install command. Paste it into Terminal and press Return."_s,
            [this] {
                m_model->copyInstallCommand();
            } },
        { u"Open Terminal"_s,
            u"terminal"_s,
            u"Launch Terminal so you can paste the install command."_s,
            [this] {
                m_model->openTerminal();
            } },
        { u"Reload Probe"_s,
            u"arrow.clockwise"_s,
            u"Re-check for GNU rsync. Click after running `%1` so Velmora picks it up without an app restart."_s.arg(
                TwoPaneWindowModel::rsyncInstallCommand()),
            [this] {
                m_model->reloadRsyncProbe();
            } },
    };
    for (const BannerButton &spec : buttons) {
        auto *button =
            new QPushButton(SymbolImage::icon(spec.symbol, InspectorPalette::accent(this)), spec.title, banner);
        button->setToolTip(spec.help);
        button->setFont(InspectorPalette::font(this, -3, QFont::DemiBold));
        connect(button, &QPushButton::clicked, this, spec.action);
        row->addWidget(button);
    }
    return banner;
}

QWidget *TwoPaneWindowView::makePairScopeBanner()
{
    QWidget *banner = filledStrip(InspectorPalette::faded(InspectorPalette::accent(this), 0.07), this);
    banner->setObjectName(u"pairScopeBanner"_s);
    auto *row = new QHBoxLayout(banner);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(10);
    row->addWidget(
        InspectorPalette::symbolLabel(u"arrow.triangle.branch"_s, 14, InspectorPalette::accent(this), banner));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(DrivesStyle::text(u"Moves preserve hierarchy from the pair roots"_s,
        InspectorPalette::font(this, -1, QFont::DemiBold),
        palette().color(QPalette::WindowText),
        banner));
    QFont mono = InspectorPalette::font(this, -2);
    mono.setFamily(u"monospace"_s);
    m_scopePaths = DrivesStyle::text({}, mono, InspectorPalette::secondary(this), banner);
    m_scopePaths->setObjectName(u"pairScopePaths"_s);
    texts->addWidget(m_scopePaths);
    row->addLayout(texts, 1);
    return banner;
}

QWidget *TwoPaneWindowView::makeMiddleColumn()
{
    // A short window scrolls the column rather than squeezing its buttons.
    auto *scroller = new QScrollArea(this);
    scroller->setFixedWidth(180);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *middle = new QWidget(scroller);
    middle->setObjectName(u"middleColumn"_s);
    scroller->setWidget(middle);
    auto *column = new QVBoxLayout(middle);
    column->setContentsMargins(6, 8, 6, 8);
    column->setSpacing(12);
    auto *panel = new QVBoxLayout;
    panel->setSpacing(2);
    m_pairSymbol = new QLabel(middle);
    m_pairTitle = DrivesStyle::text(
        {}, InspectorPalette::font(this, -3, QFont::DemiBold), InspectorPalette::secondary(this), middle);
    m_pairTitle->setObjectName(u"pairTitle"_s);
    QFont mono = InspectorPalette::font(this, -4);
    mono.setFamily(u"monospace"_s);
    m_pairName = DrivesStyle::text({}, mono, InspectorPalette::secondary(this), middle);
    m_pairNote = DrivesStyle::text({}, InspectorPalette::font(this, -4), InspectorPalette::secondary(this), middle);
    m_pairButton = new QPushButton(middle);
    m_pairButton->setObjectName(u"pairButton"_s);
    connect(m_pairButton, &QPushButton::clicked, this, [this] {
        if (m_model->isPaired())
            m_model->unpairPanes();
        else
            m_model->pairPanes();
    });
    m_mirrorButton = new QPushButton(middle);
    m_mirrorButton->setObjectName(u"mirrorFolderButton"_s);
    m_mirrorButton->setFont(InspectorPalette::font(this, -4));
    connect(m_mirrorButton, &QPushButton::clicked, this, [this] {
        const auto offer = m_model->mirrorFolderSuggestion();
        if (!offer)
            return;
        if (offer->action == TwoPaneWindowModel::MirrorFolderSuggestion::Action::Use)
            m_model->useMirrorFolder(offer->target);
        else
            m_model->createMirrorFolder(offer->target);
    });
    for (QWidget *widget : std::initializer_list<QWidget *> { m_pairSymbol, m_pairTitle, m_pairName, m_pairNote })
        panel->addWidget(widget, 0, Qt::AlignHCenter);
    panel->addWidget(m_pairButton);
    panel->addWidget(m_mirrorButton);
    column->addWidget(makeToolRow(middle));
    m_homeButton =
        new QPushButton(SymbolImage::icon(u"house.fill"_s, InspectorPalette::accent(this)), u"Home"_s, middle);
    m_homeButton->setObjectName(u"homeButton"_s);
    m_homeButton->setMinimumHeight(24);
    connect(m_homeButton, &QPushButton::clicked, this, [this] { m_model->resetBothPanesHome(); });
    column->addWidget(m_homeButton);
    column->addLayout(panel);
    column->addSpacing(2 - column->spacing());
    auto *moves = new QVBoxLayout;
    moves->setSpacing(5);
    const QList<TwoPaneWindowModel::MoveButton> &specs = TwoPaneWindowModel::moveButtons();
    for (qsizetype i = 0; i < specs.size(); ++i) {
        if (i == 3) {
            moves->addSpacing(1);
            moves->addWidget(InspectorPalette::separatorLine(middle));
            moves->addSpacing(1);
        }
        auto *button = new TwoPaneMoveButton(specs[i], middle);
        const TwoPaneWindowModel::MoveButton &spec = specs[i];
        button->setObjectName(u"move"_s + spec.title + (spec.from == Side::Left ? u"Right"_s : u"Left"_s));
        connect(button, &TwoPaneMoveButton::clicked, this, [this, spec] {
            m_model->startMove(spec.from, spec.to, spec.replace, spec.relocate);
        });
        moves->addWidget(button);
        m_moveButtons.append(button);
    }
    column->addLayout(moves);
    column->addWidget(InspectorPalette::separatorLine(middle));
    for (const Side side : { Side::Left, Side::Right }) {
        const bool left = side == Side::Left;
        auto *send = new PopoverButton(PopoverButton::Kind::Tile,
            left ? u"arrow.right"_s : u"arrow.left"_s,
            left ? u"Send here →"_s : u"← Send here"_s,
            middle);
        send->setObjectName(left ? u"sendHereLeft"_s : u"sendHereRight"_s);
        send->setBackground(InspectorPalette::accent(this));
        send->setForeground(Qt::white);
        send->setCornerRadius(6);
        send->setTitleFont(InspectorPalette::font(this, -1, QFont::DemiBold));
        connect(send, &PopoverButton::clicked, this, [this, side, left] {
            m_model->sendHere(side, left ? Side::Right : Side::Left);
        });
        column->addWidget(send);
        (left ? m_sendLeft : m_sendRight) = send;
    }
    column->addWidget(InspectorPalette::separatorLine(middle));
    auto *movesPanel = new TwoPaneMovesPanelView(*m_model, middle);
    movesPanel->setMinimumHeight(140);
    column->addWidget(movesPanel, 1);
    return scroller;
}

QWidget *TwoPaneWindowView::makeToolRow(QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *buttons = new QHBoxLayout(row);
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(4);
    buttons->addStretch(1);
    const auto tool = [&](const QString &objectName, const QString &symbol, bool *flag) {
        auto *button = new QToolButton(row);
        button->setObjectName(objectName);
        button->setIcon(SymbolImage::icon(symbol, InspectorPalette::secondary(this)));
        button->setIconSize(QSize(11, 11));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        button->setCheckable(true);
        connect(button, &QToolButton::clicked, this, [flag, button] {
            *flag = !*flag;
            button->setChecked(*flag);
        });
        buttons->addWidget(button);
        return button;
    };
    m_recentPairs = tool(u"recentPairsButton"_s, u"clock.arrow.circlepath"_s, &m_model->showRecentPairs);
    m_recentPairs->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_recentPairs->setFont(InspectorPalette::font(this, -2));
    m_recentPairs->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    m_tierSettings = tool(u"tierSettingsButton"_s, u"gearshape"_s, &m_model->showTierSettings);
    m_tierSettings->setToolTip(u"Tier settings — parallel transfer count and verification level."_s);
    m_manifests = tool(u"manifestsButton"_s, u"list.bullet.rectangle"_s, &m_model->showManifests);
    m_manifests->setToolTip(u"View all move manifests on disk (read-only). Includes failed and waiting-for-drive jobs."_s);
    for (QToolButton *button : { m_recentPairs, m_tierSettings, m_manifests })
        connect(button, &QToolButton::clicked, this, &TwoPaneWindowView::syncPopovers);
    connect(m_model, &TwoPaneWindowModel::popoversChanged, this, &TwoPaneWindowView::syncPopovers);
    m_liveLogs = tool(u"liveLogsButton"_s, u"terminal"_s, &m_model->showLiveLogs);
    m_liveLogs->setToolTip(
        u"Live transfer logs — exact rsync command, file-by-file stdout, stderr, and phase transitions for every move."_s);
    connect(m_liveLogs, &QToolButton::clicked, this, &TwoPaneWindowView::showLiveLogsIfAsked);
    buttons->addStretch(1);
    connect(&m_model->moverLog(), &MoverLog::linesChanged, this, &TwoPaneWindowView::refresh);
    return row;
}

void TwoPaneWindowView::refresh()
{
    const qsizetype selected = m_model->leftSelection().size() + m_model->rightSelection().size();
    m_clearSelections->setVisible(selected > 0);
    m_clearSelections->setText(u"Clear selections (%1)"_s.arg(selected));
    m_rsyncBanner->setVisible(RsyncSupport::hasProbed() && !RsyncSupport::current());
    const auto scope = m_model->pairScopeBanner();
    m_scopeBanner->setVisible(scope.has_value());
    if (scope)
        m_scopePaths->setText(scope->first + u"  →  "_s + scope->second);
    const std::optional<QString> &message = m_model->statusMessage();
    m_toastBar->setVisible(message.has_value());
    if (message) {
        const QColor colour = TwoPanePopoverStyle::tint(m_model->statusColor(), this);
        const bool red = m_model->statusColor() == Color::Red;
        m_toastIcon->setPixmap(SymbolImage::pixmap(
            red ? u"exclamationmark.triangle.fill"_s : u"info.circle.fill"_s, QSize(14, 14), colour));
        m_toast->setText(*message);
        setLabelColour(m_toast, colour);
    }
    refreshPairingPanel();
    refreshMiddleControls();
    showReplaceAlertIfRequested();
    showSendHereSheetIfRequested();
    showDeleteGuardIfRequested();
}

void TwoPaneWindowView::refreshMiddleControls()
{
    const qsizetype pairs = m_model->pairHistory().records().size();
    m_recentPairs->setText(pairs > 0 ? u"Recent (%1)"_s.arg(pairs) : u"Recent"_s);
    m_recentPairs->setToolTip(pairs > 0 ? u"Open the list of past pairings (%1)."_s.arg(pairs)
                                        : u"Recent pairs will appear here after you click Pair. Click to open."_s);
    const bool logged = !m_model->moverLog().lines().empty();
    QPixmap terminal = SymbolImage::pixmap(u"terminal"_s, QSize(22, 22), InspectorPalette::secondary(this), 2.0);
    if (logged) {
        // The log holds lines: a green dot at the symbol's top-right corner.
        QPainter dot(&terminal);
        dot.setRenderHint(QPainter::Antialiasing);
        dot.setPen(Qt::NoPen);
        dot.setBrush(InspectorPalette::green());
        dot.drawEllipse(QRectF(15, 0, 7, 7));
    }
    m_liveLogs->setIcon(QIcon(terminal));
    m_liveLogs->setProperty("hasLogDot", logged);
    const bool engine = m_model->engineAvailable();
    for (TwoPaneMoveButton *button : std::as_const(m_moveButtons)) {
        button->setEnabled(m_model->isMoveEnabled(button->spec(), engine));
        button->setSourceTicked(!m_model->selection(button->spec().from).isEmpty());
        button->setToolTip(m_model->moveHelp(button->spec()));
    }
    for (const Side side : { Side::Left, Side::Right }) {
        PopoverButton *send = side == Side::Left ? m_sendLeft : m_sendRight;
        const bool enabled = m_model->canSendHere(side);
        send->setEnabled(enabled);
        send->setBackground(InspectorPalette::faded(InspectorPalette::accent(this), enabled ? 1.0 : 0.35));
        send->setToolTip(m_model->sendHereHelp(side, enabled));
    }
}

void TwoPaneWindowView::showReplaceAlertIfRequested()
{
    const std::optional<TwoPaneWindowModel::MoveConfirmRequest> &request = m_model->moveConfirmRequest;
    if (!request || request->id == m_shownRequest)
        return;
    m_shownRequest = request->id;
    auto *alert = new QMessageBox(this);
    alert->setObjectName(u"replaceAlert"_s);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setIcon(QMessageBox::Warning);
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowTitle(TwoPaneWindowModel::replaceAlertTitle(*request));
    alert->setText(TwoPaneWindowModel::replaceAlertTitle(*request));
    alert->setInformativeText(TwoPaneWindowModel::replaceAlertMessage(*request));
    QPushButton *replace = alert->addButton(TwoPaneWindowModel::replaceAlertButton(*request), QMessageBox::DestructiveRole);
    alert->addButton(u"Cancel"_s, QMessageBox::RejectRole);
    connect(alert, &QMessageBox::finished, this, [this, alert, replace, shown = *request] {
        // Only the request this alert asked about is answered.
        if (!m_model->moveConfirmRequest || m_model->moveConfirmRequest->id != shown.id)
            return;
        if (alert->clickedButton() == replace)
            m_model->confirmReplace(shown);
        else
            m_model->cancelReplace();
    });
    alert->open();
}

void TwoPaneWindowView::showLiveLogsIfAsked()
{
    if (!m_model->showLiveLogs) {
        if (m_liveLogsPopover)
            m_liveLogsPopover->hide();
        return;
    }
    if (!m_liveLogsPopover) {
        m_liveLogsPopover = new TwoPaneLiveLogsPopover(*m_model, this);
        connect(m_liveLogsPopover, &TwoPaneLiveLogsPopover::closed, this, [this] {
            m_model->showLiveLogs = false;
            m_liveLogs->setChecked(false);
        });
    }
    // Under the button, kept on the button's screen.
    QPoint at = m_liveLogs->mapToGlobal(QPoint(0, m_liveLogs->height()));
    if (const QScreen *screen = m_liveLogs->screen()) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - m_liveLogsPopover->width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - m_liveLogsPopover->height())));
    }
    m_liveLogsPopover->move(at);
    m_liveLogsPopover->show();
}

TwoPaneLiveLogsPopover *TwoPaneWindowView::liveLogsPopover() const
{
    return m_liveLogsPopover;
}

void TwoPaneWindowView::syncPopovers()
{
    syncPopover(&m_model->showRecentPairs, m_recentPairsPopover, m_recentPairs,
        [this] { return new TwoPaneRecentPairsPopover(*m_model); });
    syncPopover(&m_model->showTierSettings, m_tierSettingsPopover, m_tierSettings,
        [this] { return new TwoPaneTierSettingsPopover(*m_model); });
    syncPopover(&m_model->showManifests, m_manifestsPopover, m_manifests,
        [this] { return new TwoPaneManifestsPopover(*m_model); });
}

void TwoPaneWindowView::syncPopover(
    bool *flag, QPointer<AnchoredPopover> &popover, QToolButton *anchor, const std::function<QWidget *()> &make)
{
    anchor->setChecked(*flag);
    if (!*flag) {
        if (popover)
            popover->close();
        return;
    }
    if (popover)
        return;
    auto *opened = new AnchoredPopover(make(), anchor);
    popover = opened;
    // Closed by a click outside, by the anchor or by Escape: the flag follows.
    connect(opened, &AnchoredPopover::closed, this, [this, flag, anchor, opened, &popover] {
        if (popover == opened)
            popover = nullptr;
        anchor->setChecked(false);
        if (*flag)
            m_model->setPopoverShown(flag, false);
    });
    opened->popUp();
}

TwoPaneRecentPairsPopover *TwoPaneWindowView::recentPairsPopover() const
{
    return m_recentPairsPopover ? qobject_cast<TwoPaneRecentPairsPopover *>(m_recentPairsPopover->content()) : nullptr;
}

TwoPaneTierSettingsPopover *TwoPaneWindowView::tierSettingsPopover() const
{
    return m_tierSettingsPopover ? qobject_cast<TwoPaneTierSettingsPopover *>(m_tierSettingsPopover->content()) : nullptr;
}

TwoPaneManifestsPopover *TwoPaneWindowView::manifestsPopover() const
{
    return m_manifestsPopover ? qobject_cast<TwoPaneManifestsPopover *>(m_manifestsPopover->content()) : nullptr;
}

void TwoPaneWindowView::showSendHereSheetIfRequested()
{
    const std::optional<TwoPaneWindowModel::SendHereRequest> &request = m_model->sendHereRequest;
    if (!request || request->id == m_shownSendHere)
        return;
    m_shownSendHere = request->id;
    auto *sheet = new SendHereSheet(*m_model, *request, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void TwoPaneWindowView::showDeleteGuardIfRequested()
{
    const std::optional<TwoPaneWindowModel::PendingDelete> &request = m_model->pendingDelete();
    if (!request || request->id == m_shownDelete)
        return;
    m_shownDelete = request->id;
    const TwoPaneWindowModel::PendingDelete item = *request;
    QPointer<TwoPaneWindowModel> model = m_model;
    auto *sheet = new DeleteConfirmView(
        item,
        [model, item] { return model->performDelete(item); },
        [model, item](bool succeeded) {
            if (model)
                model->finishDelete(item, succeeded);
        },
        [model, id = item.id] {
            // Only the request this sheet shows is cleared.
            if (model && model->pendingDelete() && model->pendingDelete()->id == id)
                model->clearPendingDelete();
        },
        this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
}

void TwoPaneWindowView::refreshPairingPanel()
{
    const QColor accent = InspectorPalette::accent(this);
    const QColor secondary = InspectorPalette::secondary(this);
    std::optional<TwoPaneWindowModel::MirrorFolderSuggestion> offer;
    if (m_model->isPaired()) {
        m_pairSymbol->setPixmap(SymbolImage::pixmap(u"link.circle.fill"_s, QSize(22, 22), InspectorPalette::green()));
        m_pairTitle->setText(u"Paired"_s);
        setLabelColour(m_pairTitle, InspectorPalette::green());
        m_pairName->setText(TwoPaneWindowModel::folderName(m_model->leftPairRoot().value_or(m_model->leftPath())));
        m_pairNote->setText(u"Hierarchy preserved"_s);
        m_pairNote->setToolTip(u"Moves preserve the relative hierarchy from these pair roots:\n  Left:  "_s
            + m_model->leftPairRoot().value_or(m_model->leftPath()) + u"\n  Right: "_s
            + m_model->rightPairRoot().value_or(m_model->rightPath())
            + u"\nDestination = right-root + (current-path − left-root)."_s);
        m_pairButton->setText(u"Unpair"_s);
        m_pairButton->setIcon(SymbolImage::icon(u"link.badge.plus"_s, accent));
        m_pairButton->setEnabled(true);
        m_pairButton->setToolTip(u"Break the pairing — panes navigate independently again, move buttons disable."_s);
    } else if (m_model->panesShareFolderName()) {
        m_pairSymbol->setPixmap(SymbolImage::pixmap(u"link.circle"_s, QSize(22, 22), accent));
        m_pairTitle->setText(u"Ready to pair"_s);
        setLabelColour(m_pairTitle, accent);
        m_pairName->setText(TwoPaneWindowModel::folderName(m_model->leftPath()));
        m_pairNote->clear();
        m_pairNote->setToolTip({});
        m_pairButton->setText(u"Pair"_s);
        m_pairButton->setIcon(SymbolImage::icon(u"link"_s, accent));
        m_pairButton->setEnabled(true);
        m_pairButton->setToolTip(
            u"Bind the two panes as a mirror pair. Navigation stays in lockstep and the move arrows enable."_s);
    } else {
        m_pairSymbol->setPixmap(SymbolImage::pixmap(u"link.badge.plus"_s, QSize(22, 22), secondary));
        m_pairTitle->setText(u"Not pairable"_s);
        setLabelColour(m_pairTitle, secondary);
        m_pairName->setText(u"Folder names differ"_s);
        m_pairNote->clear();
        m_pairNote->setToolTip({});
        m_pairButton->setText(u"Pair"_s);
        m_pairButton->setIcon(SymbolImage::icon(u"link"_s, secondary));
        m_pairButton->setEnabled(false);
        m_pairButton->setToolTip(
            u"Navigate both panes to folders with the same name (e.g. ~/Code/Repos ↔ /Volumes/NVMe/Code/Repos) to enable pairing."_s);
        offer = m_model->mirrorFolderSuggestion();
    }
    m_mirrorButton->setVisible(offer.has_value());
    if (offer) {
        m_mirrorButton->setText(offer->label);
        m_mirrorButton->setToolTip(offer->help);
        m_mirrorButton->setIcon(SymbolImage::icon(u"folder.badge.plus"_s, accent));
    }
    m_homeButton->setToolTip(m_model->homeResetHelp());
}
