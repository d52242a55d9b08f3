/*
 * The panel has a fixed frame, made once by build(), and a list of device blocks that
 * rebuildDevices() throws away and makes anew on manager signals and on a timer. A block is drawn
 * from the manager's values at that moment and its handlers carry the peer by value, so no state
 * is lost with it. Clicks and switches go straight to the manager, and its signals bring the next
 * rebuild. While a button is held down the rebuild is put off and tried again.
 */
#include "RuzodaViews/Views/RuzodaDeviceDetails.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "Charts/Views/ChartsPalette.h"
#include "Platform/AppBus.h"
#include "Platform/PlatformTexts.h"
#include "Platform/Views/SymbolImage.h"
#include "Ruzoda/RuzodaManager.h"
#include "Ruzoda/Views/RuzodaActionButton.h"
#include "RuzodaViews/RuzodaCardTexts.h"
#include "RuzodaViews/Views/DevicesTabParts.h"

using namespace Qt::StringLiterals;
using RuzodaCardTexts::DeviceDetail;

namespace
{

constexpr int kDetailsMaxListHeight = 360;
constexpr int kDetailsDot = 8;

QColor detailsOrange()
{
    return QColor::fromRgbF(1.0f, 0.584f, 0.0f);
}

QColor detailsGreen()
{
    return QColor::fromRgbF(0.2f, 0.78f, 0.35f);
}

// The text is taken literally, never as rich text, so names and values from a device cannot change
// the formatting. The colour goes into the label's own palette and stays as it was when the label
// was made.
QLabel *detailsLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &colour)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    label->setText(text);
    return label;
}

// The rounded background of one device block.
class DetailsBlock final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // With no outline to draw, the fill can use the full rectangle without any inset.
        painter.setPen(Qt::NoPen);
        painter.setBrush(ChartsPalette::withOpacity(palette().color(QPalette::WindowText), 0.04));
        painter.drawRoundedRect(QRectF(rect()), 8, 8);
    }
};

} // namespace

RuzodaDeviceDetails::RuzodaDeviceDetails(RuzodaManager &manager, Options options, QWidget *parent)
    : QWidget(parent)
    , m_manager(manager)
    , m_options(std::move(options))
{
    setObjectName(u"RuzodaDeviceDetails"_s);
    // This comes first because it creates m_devices, the layout that rebuildDevices() fills. Both
    // timers also have to exist before the first rebuild below, which may start the held one.
    build();
    for (auto signal : { &RuzodaManager::devicesChanged, &RuzodaManager::statusesChanged, &RuzodaManager::inFlightChanged,
             &RuzodaManager::userPausedChanged, &RuzodaManager::autoDisconnectAtChanged, &RuzodaManager::clipboardPeersChanged })
        connect(&m_manager, signal, this, &RuzodaDeviceDetails::rebuildDevices);
    // The handshake age and the countdown advance without any change of state.
    m_redraw = new QTimer(this);
    m_redraw->setInterval(m_options.redrawMs);
    connect(m_redraw, &QTimer::timeout, this, &RuzodaDeviceDetails::rebuildDevices);
    // Runs for as long as the panel exists, whether or not a link is live.
    m_redraw->start();
    // A redraw that came while a button was held down, tried again until it is let go.
    m_heldRedraw = new QTimer(this);
    // It fires once per start; rebuildDevices() starts it again if the button is still down, so
    // the retries end with the release.
    m_heldRedraw->setSingleShot(true);
    m_heldRedraw->setInterval(DevicesTabParts::kHeldRedrawMs);
    connect(m_heldRedraw, &QTimer::timeout, this, &RuzodaDeviceDetails::rebuildDevices);
    rebuildDevices();
}

QDateTime RuzodaDeviceDetails::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

void RuzodaDeviceDetails::build()
{
    setFixedWidth(kWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    const QColor primary = ChartsPalette::primary(*this);
    auto *title = detailsLabel(this, u"Connected devices"_s, ChartsPalette::font(*this, 13, QFont::DemiBold), primary);
    title->setObjectName(u"DetailsTitle"_s);
    column->addWidget(title);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"DeviceList"_s);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // The list cannot scroll sideways, so blocks have to fit the fixed width; that is why names
    // and values are elided and longer notes wrap.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A short list takes less room; beyond 360 pixels it scrolls and the rows below it stay in
    // view.
    scroll->setMaximumHeight(kDetailsMaxListHeight);
    auto *list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    m_devices = new QVBoxLayout(list);
    m_devices->setContentsMargins(0, 0, 0, 0);
    m_devices->setSpacing(12);
    // The list already has its layout at this point, as QScrollArea needs in order to size the
    // widget it is given.
    scroll->setWidget(list);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    column->addWidget(keepConnectedRow(m_manager, this));

    auto *shortcuts = new QHBoxLayout;
    shortcuts->setSpacing(14);
    shortcuts->addStretch(1);
    const QColor accent = ChartsPalette::accent(*this);
    const struct {
        const char *name;
        QString title;
        QString symbol;
        QString notification;
    } buttons[] = { { "OpenDevicesButton", u"Open Devices screen"_s, u"arrow.up.forward.square"_s, QStringView(kOpenDevices).toString() },
        { "ActivityMonitorButton", u"Activity monitor"_s, u"waveform.path.ecg"_s, QStringView(kOpenActivity).toString() } };
    for (const auto &b : buttons) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(b.name));
        button->setAutoRaise(true);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setIcon(SymbolImage::icon(b.symbol, accent));
        button->setText(b.title);
        button->setFont(ChartsPalette::font(*this, 12));
        QPalette p = button->palette();
        p.setColor(QPalette::ButtonText, accent);
        button->setPalette(p);
        button->setCursor(Qt::PointingHandCursor);
        // Copied for the handler, because the loop variable refers to an array that ends with this
        // method, long before a click.
        const QString notification = b.notification;
        connect(button, &QToolButton::clicked, this, [this, notification] { openRuzodaScreen(notification); });
        shortcuts->addWidget(button);
    }
    shortcuts->addStretch(1);
    column->addLayout(shortcuts);
}

// Works from its arguments and uses no member of the panel. With trailingPicker the stretch lies
// between the label and the picker and pushes the picker to the right edge; otherwise the picker
// follows the label and the stretch takes up the rest. The manager is captured by reference and
// must outlive the row.
QWidget *RuzodaDeviceDetails::keepConnectedRow(RuzodaManager &manager, QWidget *parent, int pickerWidth, bool trailingPicker)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"KeepConnectedRow"_s);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(detailsLabel(row, u"Keep connected for"_s, ChartsPalette::font(*row, trailingPicker ? 12 : 10), ChartsPalette::secondary(*row)));
    if (trailingPicker)
        layout->addStretch(1);
    auto *picker = new QComboBox(row);
    picker->setObjectName(u"KeepConnectedPicker"_s);
    picker->setMaximumWidth(pickerWidth);
    // The minutes travel as item data, so the order and the wording of the choices can change
    // without touching the code that reads or saves them.
    for (const RuzodaCardTexts::KeepConnectedChoice &choice : RuzodaCardTexts::keepConnectedChoices())
        picker->addItem(choice.label, choice.minutes);
    layout->addWidget(picker);
    if (!trailingPicker)
        layout->addStretch(1);
    // A saved value that is not among the choices (from an older setting) shows no entry and
    // stays until the user picks one.
    auto select = [picker, &manager] {
        // Setting the index from the manager's value is kept quiet, so observers of the picker do
        // not take it for a choice.
        const QSignalBlocker quiet(picker);
        // findData gives -1 for a value that is not listed, and index -1 leaves the picker without
        // a selection.
        picker->setCurrentIndex(picker->findData(manager.keepConnectedMinutes()));
    };
    select();
    // The picker is the context object of this connection, so it ends with the picker although the
    // manager lives on.
    QObject::connect(&manager, &RuzodaManager::keepConnectedMinutesChanged, picker, select);
    // Qt emits activated for the user's choices and not for setCurrentIndex, so loading a value
    // does not write it back to the manager.
    QObject::connect(picker, &QComboBox::activated, picker,
        [picker, &manager](int index) { manager.setKeepConnectedMinutes(picker->itemData(index).toInt()); });
    return row;
}

void RuzodaDeviceDetails::rebuildDevices()
{
    // A rebuild now would remove the button between press and release, and its click would be
    // lost.
    if (DevicesTabParts::buttonHeld(*m_devices)) {
        m_heldRedraw->start();
        return;
    }
    // takeAt gives null once the layout is empty, which ends the loop. The stretch from the last
    // rebuild comes out here too; it has no widget, so just its item is deleted. Deleting an item
    // does not delete its widget, which is why the two are handled apart.
    while (QLayoutItem *item = m_devices->takeAt(0)) {
        // Out of the panel at once; the button whose click rebuilt it may still be running.
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    for (int i = 0; i < m_manager.devices().size(); ++i)
        m_devices->addWidget(deviceBlock(i));
    // Keeps the blocks at the top when they do not fill the list.
    m_devices->addStretch(1);
    DevicesTabParts::showAddedNow(*m_devices);
}

// The index must be within the manager's device list, as at() requires; rebuildDevices() calls
// this with indexes from that same list.
QWidget *RuzodaDeviceDetails::deviceBlock(int index)
{
    const RuzodaManager::Device device = m_manager.devices().at(index);
    std::optional<Ruzoda::RuzodaAction> action;
    // A peer without an entry leaves the action empty, which tells deviceDetail that nothing is
    // under way for it.
    if (auto it = m_manager.inFlight().find(device.peer); it != m_manager.inFlight().end())
        action = it->second;
    const DeviceDetail detail = RuzodaCardTexts::deviceDetail({ device, m_manager.device(device.peer), m_manager.userPaused(),
        action, m_manager.statusText(device.peer), m_manager.autoDisconnectAt(), now() });

    auto *block = new DetailsBlock(m_devices->parentWidget());
    // The peer in the name tells the blocks apart when they are looked up by object name.
    block->setObjectName(u"DeviceBlock:"_s + device.peer);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(6);
    const QColor secondary = ChartsPalette::secondary(*this);

    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    const QColor dot = detail.dot == DeviceDetail::Dot::Green ? detailsGreen()
        : detail.dot == DeviceDetail::Dot::Orange            ? detailsOrange()
                                                             : secondary;
    auto *dotWidget = new DevicesTabParts::FilledCircle(dot, kDetailsDot, block);
    dotWidget->setObjectName(u"Dot"_s);
    header->addWidget(dotWidget, 0, Qt::AlignVCenter);
    auto *name = DevicesTabParts::elidedLabel(block, device.name, DevicesTabParts::TextStyle::Headline, DevicesTabParts::Colour::Primary);
    name->setObjectName(u"Name"_s);
    name->setFont(ChartsPalette::font(*this, 13, QFont::DemiBold));
    header->addWidget(name, 1, Qt::AlignVCenter);
    // The click's direction is read from the button's title: "Disconnect" disconnects, any other
    // title connects. If deviceDetail words that title differently, this comparison has to change
    // with it, or the button would connect instead.
    const bool disconnect = detail.linkTitle == u"Disconnect"_s;
    const QString peer = device.peer;
    auto *link = new RuzodaActionButton(detail.linkTitle,
        detail.linkSymbol.isEmpty() ? std::nullopt : std::optional<QString>(detail.linkSymbol), detail.linkBusy, detail.linkBlocked,
        false, [this, disconnect, peer] {
            // The in-flight entry makes the button busy until the manager drops it.
            m_manager.beginInFlight(disconnect ? Ruzoda::RuzodaAction::Disconnect : Ruzoda::RuzodaAction::Connect, peer);
            if (disconnect)
                m_manager.disconnect(peer);
            else
                m_manager.mountAndRefresh(peer);
        },
        block);
    link->setObjectName(u"LinkButton"_s);
    header->addWidget(link, 0, Qt::AlignVCenter);
    column->addLayout(header);

    const QFont rowFont = ChartsPalette::font(*this, 12);
    QFont valueFont = ChartsPalette::font(*this, 12, QFont::Medium);
    for (const RuzodaCardTexts::DetailRow &r : detail.rows) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        auto *label = detailsLabel(block, r.label, rowFont, secondary);
        label->setObjectName(u"RowLabel"_s);
        // The label keeps its full width and the value gets what is left, so when room is short it
        // is the value that is cut.
        label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        row->addWidget(label);
        auto *value = DevicesTabParts::elidedLabel(block, r.value, DevicesTabParts::TextStyle::Callout, DevicesTabParts::Colour::Primary);
        value->setObjectName(u"RowValue:"_s + r.label);
        value->setFont(valueFont);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(value, 1);
        column->addLayout(row);
    }
    if (detail.relayedWarning) {
        auto *warning = detailsLabel(block,
            u"Relayed link — no direct route between the two networks, so it's slower. Put both devices on the same Wi-Fi for a fast, direct link."_s,
            ChartsPalette::font(*this, 10), detailsOrange());
        warning->setObjectName(u"RelayedWarning"_s);
        warning->setWordWrap(true);
        column->addWidget(warning);
    }

    auto *clipboard = new QCheckBox(u"Share my clipboard"_s, block);
    clipboard->setObjectName(u"ClipboardSwitch"_s);
    clipboard->setFont(ChartsPalette::font(*this, 12));
    // Set before the handler is connected; otherwise each rebuild would send the loaded value back
    // to the manager as if the user had switched it.
    clipboard->setChecked(m_manager.clipboardPeers().contains(peer));
    connect(clipboard, &QCheckBox::toggled, this, [this, peer](bool on) { m_manager.setClipboardSharing(peer, on); });
    column->addWidget(clipboard);

    // The system's own clipboard hand-over exists only where its tip has a text.
    const QString tip = PlatformTexts::handoffTipText();
    // Both are needed: the device's detail must ask for the tip, and the platform must have a text
    // for it.
    if (detail.handoffTip && !tip.isEmpty()) {
        auto *tipLabel = detailsLabel(block, tip, ChartsPalette::font(*this, 10), secondary);
        tipLabel->setObjectName(u"HandoffTip"_s);
        tipLabel->setWordWrap(true);
        column->addWidget(tipLabel);
    }
    return block;
}

void RuzodaDeviceDetails::openRuzodaScreen(const QString &notification)
{
    // The panel's owner is told to close before the message is posted, so listeners run after that
    // request. The callback is optional; without it the message alone is sent.
    if (m_options.close)
        m_options.close();
    AppBus::shared().post(notification);
}
