/*
 * Asks the user for Full Disk Access and notices by itself when it has been given. While the view
 * is visible a timer calls the probe and stores the answer in the shared FullDiskAccess object.
 * That object's change signal, not the timer, redraws the footer and calls the granted callback,
 * so a grant recorded elsewhere has the same effect. Skipping only calls its callback; closing the
 * view is left to the owner.
 */
#include "Preferences/Views/FullDiskAccessPromptView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "Foundation/FullDiskAccess.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/Spinner.h"
#include "Service/Views/BulletRow.h"
#include "Foundation/Views/PromptLayout.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

constexpr int kPromptMinimumWidth = 660;
constexpr int kPromptMinimumHeight = 560;

} // namespace

// An empty probe is replaced by FullDiskAccess::probe(), so poll() can call m_probe without a
// check; passing another makes the answer controllable. The access object is held by reference and
// must outlive the view. Either callback may be empty.
FullDiskAccessPromptView::FullDiskAccessPromptView(std::function<void()> onSkip,
    std::function<void()> onGranted,
    FullDiskAccess &access,
    std::function<bool()> probe,
    QWidget *parent)
    : QWidget(parent)
    , m_onSkip(std::move(onSkip))
    , m_onGranted(std::move(onGranted))
    , m_access(access)
    , m_probe(probe ? std::move(probe) : std::function<bool()>([] { return FullDiskAccess::probe(); }))
    , m_poll(new QTimer(this))
{
    setMinimumSize(kPromptMinimumWidth, kPromptMinimumHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(makeHero());
    column->addWidget(makeExplanation(), 1);
    column->addWidget(SetupStyle::divider(Qt::Horizontal, this));
    column->addWidget(makeFooter());

    // Only the interval is set here. The timer starts in showEvent(), so a view that is built but
    // not shown doesn't probe.
    m_poll->setInterval(kPollIntervalMs);
    connect(m_poll, &QTimer::timeout, this, &FullDiskAccessPromptView::poll);
    connect(&m_access, &FullDiskAccess::isGrantedChanged, this, &FullDiskAccessPromptView::grantedChanged);
    // Has to follow makeFooter(), which creates the two status widgets it switches. If access is
    // already granted, the view opens with the granted line.
    renderStatus();
}

FullDiskAccessPromptView::~FullDiskAccessPromptView() = default;

QWidget *FullDiskAccessPromptView::makeHero()
{
    return PromptLayout::hero(u"lock.shield.fill"_s, SetupStyle::accent(), Qt::white,
        u"One quick permission and we're all set"_s,
        u"Velmora needs Full Disk Access to find files you can safely move and to keep your data intact while it moves "
        u"them."_s,
        this);
}

// PromptLayout hands back the scroll area and, through the pointer argument, the layout to fill.
// The rows take the scrolled content as parent, so they move and are destroyed with it.
QWidget *FullDiskAccessPromptView::makeExplanation()
{
    QVBoxLayout *stack = nullptr;
    QScrollArea *scroll = PromptLayout::scrollingBody(u"explanation"_s, this, &stack);
    QWidget *content = scroll->widget();

    const QColor accent = SetupStyle::accent();
    stack->addWidget(new BulletRow(u"magnifyingglass.circle.fill"_s, accent, u"See where your space is going"_s,
        u"Without this, we can't tell which folders are large or which files haven't been touched in months — exactly "
        u"the things you'd want to free up first."_s,
        content));
    stack->addWidget(new BulletRow(u"arrow.triangle.swap"_s, accent, u"Move files without breaking them"_s,
        u"We preserve every file's metadata, permissions, and creation date when we tier or copy. Aliases keep "
        u"working. Backups stay valid."_s,
        content));
    stack->addWidget(new BulletRow(u"lock.shield"_s, SetupStyle::green(), u"Your files stay on your Mac"_s,
        u"Velmora never uploads or shares your data. We don't read content, we only look at file sizes and dates to "
        u"suggest what's safe to move."_s,
        content));

    auto *card = new QFrame(content);
    card->setObjectName(u"noteCard"_s);
    // Each arg() call fills every place with the lowest remaining number, so three calls serve
    // both colours. The selector names the card to keep the border off the labels inside, which
    // are QFrames too.
    card->setStyleSheet(u"QFrame#noteCard { background: rgba(%1, %2, %3, 0.08); border: 1px solid rgba(%1, %2, %3, 0.2);"
                        " border-radius: 12px; }"_s.arg(accent.red())
                            .arg(accent.green())
                            .arg(accent.blue()));
    auto *cardColumn = new QVBoxLayout(card);
    cardColumn->setContentsMargins(16, 16, 16, 16);
    cardColumn->setSpacing(8);
    auto *cardLine = new QHBoxLayout;
    cardLine->setSpacing(8);
    cardLine->addWidget(SetupStyle::symbol(u"arrow.up.forward.app.fill"_s, 14, accent, card));
    cardLine->addWidget(SetupStyle::label(u"We opened the right page for you"_s, TextStyle::Callout, QFont::DemiBold, card));
    cardLine->addStretch(1);
    cardColumn->addLayout(cardLine);
    cardColumn->addWidget(SetupStyle::secondaryLabel(
        u"Find Velmora in the list and toggle it on. We'll detect it automatically — no relaunch needed."_s,
        TextStyle::Caption, card, true));
    stack->addSpacing(6);
    stack->addWidget(card);
    return scroll;
}

// Puts both status widgets into the same row. renderStatus() shows one of them at a time, so they
// appear to replace each other in one spot.
QWidget *FullDiskAccessPromptView::makeFooter()
{
    QHBoxLayout *row = nullptr;
    QWidget *footer = PromptLayout::footer(this, &row);

    m_skip = new QPushButton(u"Skip for now"_s, footer);
    m_skip->setObjectName(u"skip"_s);
    // Return belongs to the default button, never to Skip.
    m_skip->setAutoDefault(false);
    m_skip->setToolTip(u"Continue without Full Disk Access. Some features will need it later — you'll see a clear "
                       u"hint when they do."_s);
    connect(m_skip, &QPushButton::clicked, this, [this] {
        if (m_onSkip)
            m_onSkip();
    });
    row->addWidget(m_skip);
    row->addStretch(1);

    m_waiting = new QWidget(footer);
    auto *waitingRow = new QHBoxLayout(m_waiting);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(6);
    waitingRow->addWidget(new Spinner(10, m_waiting));
    m_waitingText = SetupStyle::secondaryLabel(u"Waiting for permission…"_s, TextStyle::Caption, m_waiting);
    waitingRow->addWidget(m_waitingText);
    row->addWidget(m_waiting);

    m_granted = new QWidget(footer);
    auto *grantedRow = new QHBoxLayout(m_granted);
    grantedRow->setContentsMargins(0, 0, 0, 0);
    grantedRow->setSpacing(6);
    grantedRow->addWidget(SetupStyle::symbol(u"checkmark.circle.fill"_s, 12, SetupStyle::green(), m_granted));
    m_grantedText = SetupStyle::label(u"Permission granted — finishing up…"_s, TextStyle::Caption, m_granted);
    // name() gives the colour as #rrggbb, a form the style sheet accepts.
    m_grantedText->setStyleSheet(u"color: %1;"_s.arg(SetupStyle::green().name()));
    grantedRow->addWidget(m_grantedText);
    row->addWidget(m_granted);

    // The System Settings page it would reopen does not exist here.
    m_openSettings = SetupStyle::prominentButton(u"Open System Settings"_s, footer);
    m_openSettings->setObjectName(u"openSettings"_s);
    m_openSettings->setToolTip(u"Reopen Privacy & Security → Full Disk Access if it got dismissed."_s);
    // Hidden but still created, so openSettingsButton() returns a real widget.
    m_openSettings->hide();
    row->addWidget(m_openSettings);
    return footer;
}

// Probing is bound to visibility: it starts here and hideEvent() stops it. The first probe comes
// one interval after showing, not at once. Starting a running timer merely restarts its interval.
void FullDiskAccessPromptView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_poll->start();
}

void FullDiskAccessPromptView::hideEvent(QHideEvent *event)
{
    m_poll->stop();
    QWidget::hideEvent(event);
}

// A probe that throws counts as not granted, and the next tick tries again. The exception must end
// here, because Qt doesn't support exceptions leaving a slot called from the event loop.
void FullDiskAccessPromptView::poll()
{
    bool granted = false;
    try {
        granted = m_probe();
    } catch (...) {
        granted = false;
    }
    // onGranted may close the window and delete this view: nothing follows the store.
    m_access.setGranted(granted);
}

// Redraws first and calls the callback last, since the callback may delete this view and no member
// may be touched after it. A change back to not granted only brings the waiting line back.
void FullDiskAccessPromptView::grantedChanged(bool granted)
{
    renderStatus();
    if (granted && m_onGranted)
        m_onGranted();
}

// Reads the shared object instead of taking a parameter, so the constructor and the signal handler
// draw from the same source.
void FullDiskAccessPromptView::renderStatus()
{
    const bool granted = m_access.isGranted();
    m_waiting->setVisible(!granted);
    m_granted->setVisible(granted);
}

QPushButton *FullDiskAccessPromptView::skipButton() const
{
    return m_skip;
}

QPushButton *FullDiskAccessPromptView::openSettingsButton() const
{
    return m_openSettings;
}

// Picks the text by the granted value and not by which widget is visible, so it also answers
// correctly before the view is shown.
QString FullDiskAccessPromptView::statusText() const
{
    return m_access.isGranted() ? m_grantedText->text() : m_waitingText->text();
}

// Returned as const so that callers can inspect the interval and whether it runs, while starting
// and stopping stay with the show and hide events.
const QTimer *FullDiskAccessPromptView::pollTimer() const
{
    return m_poll;
}
