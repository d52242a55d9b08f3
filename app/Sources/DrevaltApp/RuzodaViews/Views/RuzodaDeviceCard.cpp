/*
 * Everything variable on the card passes through redraw(), which hands the manager's current
 * properties, the pending flag and the time to RuzodaCardTexts::cardState, keeps the answer in
 * m_state and sets the light, labels and buttons from it. Manager signals, two of the timers and
 * showing the card all end there, while button clicks call the manager. The status poll follows
 * visibility: showEvent starts it, hideEvent stops it and closes the details popover. The widgets
 * and timers have to exist before the first redraw(), which uses both.
 */
#include "RuzodaViews/Views/RuzodaDeviceCard.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTransform>
#include <QVBoxLayout>

#include "Charts/Views/ChartsPalette.h"
#include "Platform/Views/AnchoredPopover.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/Spinner.h"
#include "Ruzoda/RuzodaManager.h"
#include "RuzodaViews/Views/RuzodaDeviceDetails.h"
#include "RuzodaViews/Views/TrafficLight.h"
#include "Foundation/Views/ScaledScene.h"

using namespace Qt::StringLiterals;
using RuzodaCardTexts::CardAction;
using RuzodaCardTexts::CardState;

namespace
{

constexpr int kCardActionMinWidth = 72;
constexpr int kCardSymbolSize = 16;
constexpr int kCardSpinnerSize = 14;
constexpr int kCardChevronSize = 11;

QColor cardOrange()
{
    return QColor::fromRgbF(1.0f, 0.584f, 0.0f);
}

// The Ignored horizontal policy keeps the text's length out of the layout, so a long device name
// is cut to the free width instead of widening the card. Plain text format shows markup characters
// in a name as they are.
QLabel *cardLabel(QWidget *parent, const QString &name, const QFont &font)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// A one-line text elided to the label's width; the whole text stays in "fullText".
void setElidedText(QLabel *label, const QString &text)
{
    // Once elided, text() has lost its end, so the uncut string is kept in a property; without it
    // a label that grows again could not get its missing characters back.
    label->setProperty("fullText", text);
    // A label of zero width is measured by the text itself, so nothing is cut until a resize
    // brings a real width.
    const int width = label->width() > 0 ? label->width() : label->fontMetrics().horizontalAdvance(text);
    label->setText(label->fontMetrics().elidedText(text, Qt::ElideRight, width));
}

void reElide(QLabel *label)
{
    setElidedText(label, label->property("fullText").toString());
}

} // namespace

RuzodaDeviceCard::RuzodaDeviceCard(RuzodaManager &manager, QWidget *parent)
    : RuzodaDeviceCard(manager, Options {}, parent)
{
}

RuzodaDeviceCard::RuzodaDeviceCard(RuzodaManager &manager, Options options, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_options(std::move(options))
{
    setObjectName(u"RuzodaDeviceCard"_s);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    build();

    // The poll is only set up here and starts in showEvent, so a card that has not been shown asks
    // for nothing.
    m_refresh = new QTimer(this);
    m_refresh->setInterval(m_options.refreshMs);
    connect(m_refresh, &QTimer::timeout, this, [this] { m_manager.refreshStatus(); });
    m_redraw = new QTimer(this);
    m_redraw->setInterval(m_options.redrawMs);
    connect(m_redraw, &QTimer::timeout, this, &RuzodaDeviceCard::redraw);
    m_pendingReset = new QTimer(this);
    m_pendingReset->setSingleShot(true);
    m_pendingReset->setInterval(m_options.actionPendingMs);
    // The pending state ends by time alone, 1200 ms after the click by default, and does not wait
    // for the manager to report success.
    connect(m_pendingReset, &QTimer::timeout, this, [this] {
        m_actionPending = false;
        redraw();
    });

    // The loop works because these signals share one member pointer type; a signal with other
    // arguments needs a connect of its own.
    for (auto signal : { &RuzodaManager::devicesChanged, &RuzodaManager::statusesChanged, &RuzodaManager::userPausedChanged,
             &RuzodaManager::transferRateChanged, &RuzodaManager::autoDisconnectAtChanged })
        connect(&m_manager, signal, this, &RuzodaDeviceCard::redraw);
    redraw();
}

// The popover belongs to the window and its panel calls back into the card: it goes first.
RuzodaDeviceCard::~RuzodaDeviceCard()
{
    delete m_popover.data();
}

RuzodaManager &RuzodaDeviceCard::manager() const
{
    return m_manager;
}

const CardState &RuzodaDeviceCard::shown() const
{
    return m_state;
}

bool RuzodaDeviceCard::actionPending() const
{
    return m_actionPending;
}

QDateTime RuzodaDeviceCard::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

void RuzodaDeviceCard::build()
{
    setFont(ChartsPalette::font(*this, 12, QFont::Medium));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(12);

    m_light = new TrafficLight(7, 9, QColor::fromRgbF(0.2f, 0.78f, 0.35f), this);
    row->addWidget(m_light, 0, Qt::AlignVCenter);
    m_symbol = new QLabel(this);
    m_symbol->setObjectName(u"DeviceSymbol"_s);
    row->addWidget(m_symbol, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(1);
    m_name = cardLabel(this, u"DeviceName"_s, ChartsPalette::font(*this, 13, QFont::DemiBold));
    m_status = cardLabel(this, u"StatusLine"_s, ChartsPalette::font(*this, 11));
    // The layout settles the label widths after the texts are set, so the card watches both labels
    // for resizes and cuts their texts again in eventFilter.
    m_name->installEventFilter(this);
    m_status->installEventFilter(this);
    column->addWidget(m_name);
    column->addWidget(m_status);
    row->addLayout(column, 1);
    row->addSpacing(8);

    const QColor secondary = ChartsPalette::secondary(*this);
    m_pause = new QPushButton(SymbolImage::icon(u"pause.fill"_s, palette().color(QPalette::ButtonText)), u"Pause"_s, this);
    m_pause->setObjectName(u"PauseButton"_s);
    m_pause->setToolTip(u"Stop sharing with this device. The link stays connected; resume any time."_s);
    connect(m_pause, &QPushButton::clicked, this, [this] { runPauseOrResume(true); });
    m_resume = new QPushButton(SymbolImage::icon(u"play.fill"_s, palette().color(QPalette::ButtonText)), u"Resume"_s, this);
    m_resume->setObjectName(u"ResumeButton"_s);
    m_resume->setToolTip(u"Resume sharing with this device."_s);
    connect(m_resume, &QPushButton::clicked, this, [this] { runPauseOrResume(false); });

    m_pending = new QWidget(this);
    m_pending->setObjectName(u"ActionPending"_s);
    m_pending->setMinimumWidth(kCardActionMinWidth);
    auto *pendingRow = new QHBoxLayout(m_pending);
    pendingRow->setContentsMargins(0, 0, 0, 0);
    auto *pendingSpinner = new Spinner(kCardSpinnerSize, m_pending);
    pendingSpinner->setColour(secondary);
    pendingRow->addWidget(pendingSpinner, 0, Qt::AlignCenter);

    m_waiting = new QWidget(this);
    m_waiting->setObjectName(u"Waiting"_s);
    m_waiting->setMinimumWidth(kCardActionMinWidth);
    auto *waitingRow = new QHBoxLayout(m_waiting);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(6);
    auto *waitingSpinner = new Spinner(kCardSpinnerSize, m_waiting);
    waitingSpinner->setColour(secondary);
    waitingRow->addWidget(waitingSpinner, 0, Qt::AlignVCenter);
    m_waitingText = new QLabel(m_waiting);
    m_waitingText->setObjectName(u"WaitingText"_s);
    m_waitingText->setTextFormat(Qt::PlainText);
    QPalette waitingPalette = m_waitingText->palette();
    waitingPalette.setColor(QPalette::WindowText, secondary);
    m_waitingText->setPalette(waitingPalette);
    waitingRow->addWidget(m_waitingText, 0, Qt::AlignVCenter);

    // The four share one place at the end of the row: redraw() shows at most one, and a hidden
    // widget takes no room in the layout. The casts give the list a single element type.
    for (QWidget *action : { static_cast<QWidget *>(m_pause), static_cast<QWidget *>(m_resume), m_pending, m_waiting })
        row->addWidget(action, 0, Qt::AlignVCenter);

    m_chevron = new QToolButton(this);
    m_chevron->setObjectName(u"DetailsButton"_s);
    m_chevron->setToolTip(u"Device details"_s);
    m_chevron->setIconSize(QSize(kCardChevronSize, kCardChevronSize));
    connect(m_chevron, &QToolButton::clicked, this, [this] { setShowDetails(!showDetails()); });
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    drawChevron();
}

bool RuzodaDeviceCard::showDetails() const
{
    return !m_popover.isNull();
}

RuzodaDeviceDetails *RuzodaDeviceCard::details() const
{
    // The cast holds because setShowDetails is the one place that fills m_popover, and it passes a
    // RuzodaDeviceDetails as the content.
    return m_popover ? static_cast<RuzodaDeviceDetails *>(m_popover->content()) : nullptr;
}

// Asking for the state the card is already in does nothing. Closing merely calls close(); the
// pointer and the chevron are reset in the handler of the closed signal, so the chevron, a click
// outside and the panel's own close callback share one path.
void RuzodaDeviceCard::setShowDetails(bool show)
{
    if (show == showDetails())
        return;
    if (!show) {
        m_popover->close();
        return;
    }
    RuzodaDeviceDetails::Options options;
    // The panel gets the card's clock and redraw interval, so the ages and countdowns in both are
    // reckoned from the same time.
    options.clock = m_options.clock;
    options.redrawMs = m_options.redrawMs;
    options.close = [this] { setShowDetails(false); };
    // The home shows the card through the simple window's scaled scene: the popover is a
    // window of its own, placed against where the scene shows the chevron.
    QPointer<QWidget> anchor(m_chevron);
    // The popover may ask for its anchor after the chevron is gone; the guarded pointer then gives
    // an empty rectangle instead of a dangling access.
    m_popover = new AnchoredPopover(new RuzodaDeviceDetails(m_manager, options), m_chevron, [anchor] {
        return anchor ? screenRectOf(*anchor) : QRect();
    });
    m_popover->setObjectName(u"DeviceDetailsPopover"_s);
    // Closing by a click outside ends the state as well; the popover deletes itself.
    connect(m_popover, &AnchoredPopover::closed, this, [this] {
        m_popover = nullptr;
        drawChevron();
    });
    m_popover->popUp();
    drawChevron();
}

// The chevron points down, and up (half a turn) while the details are open.
void RuzodaDeviceCard::drawChevron()
{
    const QColor colour = palette().color(QPalette::ButtonText);
    QPixmap chevron = SymbolImage::pixmap(u"chevron.down"_s, QSize(kCardChevronSize, kCardChevronSize), colour, devicePixelRatioF());
    if (showDetails())
        chevron = chevron.transformed(QTransform().rotate(180));
    m_chevron->setIcon(QIcon(chevron));
    m_chevron->setProperty("rotated", showDetails());
}

void RuzodaDeviceCard::redraw()
{
    // The braces fill the input by position, so the order must match what cardState expects. The
    // pending flag goes in with the manager's values, which lets cardState alone decide the action
    // shown.
    m_state = RuzodaCardTexts::cardState({ m_manager.isRuzodaEnabled(), m_manager.devices(), m_manager.statuses(),
        m_manager.userPaused(), m_manager.transferRate(), m_manager.autoDisconnectAt(), m_actionPending, now() });
    // Without a parent, setVisible(true) would open the card as a window of its own, already from
    // the constructor. With one, hiding also runs hideEvent and stops the poll, but the manager's
    // signals still arrive and can bring the card back.
    if (parentWidget())
        setVisible(!m_state.hidden);
    if (m_state.hidden)
        return;

    // The handshake age and the auto-off countdown advance while the link is live.
    if (m_state.live && !m_redraw->isActive())
        m_redraw->start();
    else if (!m_state.live)
        m_redraw->stop();

    m_light->setLight(m_state.light.state, m_state.light.pulse);
    const QColor secondary = ChartsPalette::secondary(*this);
    const QColor symbolColour = m_state.symbolTone == CardState::SymbolTone::Blue ? ChartsPalette::blue()
        : m_state.symbolTone == CardState::SymbolTone::Orange                    ? cardOrange()
                                                                                 : secondary;
    m_symbol->setPixmap(SymbolImage::pixmap(u"laptopcomputer"_s, QSize(kCardSymbolSize, kCardSymbolSize), symbolColour, devicePixelRatioF()));
    m_symbol->setProperty("tint", symbolColour);

    setElidedText(m_name, m_state.shown.name);
    setElidedText(m_status, m_state.statusLine);
    QPalette statusPalette = m_status->palette();
    statusPalette.setColor(QPalette::WindowText, m_state.statusTone == RuzodaCardTexts::Tone::Orange ? cardOrange() : secondary);
    m_status->setPalette(statusPalette);

    m_pause->setVisible(m_state.action == CardAction::Pause);
    m_resume->setVisible(m_state.action == CardAction::Resume);
    m_pending->setVisible(m_state.action == CardAction::Pending);
    const bool waiting = m_state.action == CardAction::Connecting || m_state.action == CardAction::Reconnecting;
    m_waiting->setVisible(waiting);
    // The text is set even when the row is hidden. Reconnecting shows the row with its own
    // wording, Connecting shows it with the other, and for Pause the text is set but not seen.
    m_waitingText->setText(m_state.action == CardAction::Reconnecting ? u"Reconnecting…"_s : u"Connecting…"_s);
    update();
}

void RuzodaDeviceCard::runPauseOrResume(bool pause)
{
    // A copy, because the manager may emit signals during the call below, and the redraw they
    // cause replaces m_state and the device in it.
    const RuzodaManager::Device device = m_state.shown;
    // Set before the manager is called, so a redraw from inside that call already knows the action
    // is pending.
    m_actionPending = true;
    if (pause)
        m_manager.pauseSharing(device);
    else
        m_manager.resumeSharing(device);
    m_pendingReset->start();
    redraw();
}

void RuzodaDeviceCard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The first refresh comes one full interval after showing, 2000 ms by default; until then
    // redraw() shows what the manager already holds.
    m_refresh->start();
    redraw();
}

void RuzodaDeviceCard::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_refresh->stop();
    // The redraw in the next showEvent starts this timer again if the link is still live.
    m_redraw->stop();
    setShowDetails(false);
}

bool RuzodaDeviceCard::eventFilter(QObject *watched, QEvent *event)
{
    // The label already has its new width when the filter sees the resize, and the event still
    // goes on to the label. Changing the text here does not set off another width change, since
    // the labels ignore their text's width.
    if (event->type() == QEvent::Resize && (watched == m_name || watched == m_status))
        reElide(static_cast<QLabel *>(watched));
    return QWidget::eventFilter(watched, event);
}

void RuzodaDeviceCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor primary = palette().color(QPalette::WindowText);
    QColor fill = primary;
    fill.setAlphaF(0.04f);
    QColor stroke = primary;
    stroke.setAlphaF(0.07f);
    // The inset of half a pixel puts the one-pixel outline on whole pixels: on a card 300 wide the
    // box runs from 0.5 to 299.5, and the stroke covers 0 to 1 and 299 to 300 without being
    // clipped.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(stroke, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(box, 10, 10);
}
