/*
 * Draws the tab for pairing a device by its code, offering this Mac's own code and listing the
 * paired devices. The pair box is built once and refreshPairBox updates it in place, so the field
 * being typed in survives. The share box and device rows are instead thrown away and built afresh
 * by rebuild. Changes reach it through scheduleRebuild, which merges them and only marks the tab
 * stale while it is hidden. Clicks call the manager, whose signals bring the new state back to be
 * drawn.
 */
#include "RuzodaViews/Views/DevicesTabView.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "Charts/Views/ChartsPalette.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/Pasteboard.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/Spinner.h"
#include "Remotes/Views/RemotesWindowView.h"
#include "Ruzoda/RuzodaManager.h"
#include "RuzodaViews/DevicesTabTexts.h"
#include "RuzodaViews/Views/DevicesTabParts.h"
#include "RuzodaViews/Views/RuzodaDeviceDetails.h"

using namespace Qt::StringLiterals;
using namespace DevicesTabParts;

namespace
{

constexpr int kCodeFieldMaxWidth = 220;
constexpr int kPickerMaxWidth = 150;

} // namespace

DevicesTabView::DevicesTabView(RemotesWindowView &window, QWidget *parent)
    : DevicesTabView(window, Options {}, parent)
{
}

DevicesTabView::DevicesTabView(RemotesWindowView &window, Options options, QWidget *parent)
    : QWidget(parent)
    , m_window(window)
    , m_manager(window.ruzodaManager())
    , m_options(std::move(options))
{
    setObjectName(u"DevicesTabView"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    buildPairBox(column);
    // This holder stays in the column even when empty, so the share box can come and go between
    // the pair box and the headline without its position being worked out again.
    m_shareHolder = new QVBoxLayout;
    m_shareHolder->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_shareHolder);
    column->addWidget(partLabel(this, u"Paired devices"_s, TextStyle::Headline));
    m_devices = new QVBoxLayout;
    m_devices->setContentsMargins(0, 0, 0, 0);
    m_devices->setSpacing(16);
    column->addLayout(m_devices);
    auto *closing = partLabel(this,
        u"The connection is direct and end-to-end encrypted — no server, no cloud. Check the Tunnel Code above matches the one shown on the device. Clipboard sharing is per device (toggle on each). Anything a device copies appears in your Zozi Zore; passwords (concealed clipboard) are never shared. Turn on the drive in the Mounting tab to mount paired devices in Finder; an offline device is skipped until it's back on your network."_s,
        TextStyle::Caption, Colour::Secondary);
    closing->setObjectName(u"ClosingText"_s);
    column->addWidget(closing);

    // Repeats, but is not started here: showEvent and hideEvent start and stop it.
    m_redraw = new QTimer(this);
    m_redraw->setInterval(m_options.redrawMs);
    connect(m_redraw, &QTimer::timeout, this, &DevicesTabView::scheduleRebuild);
    // A redraw that came while a button was held down, tried again until it is let go: one
    // timer, restarted, however many changes come meanwhile.
    m_heldRedraw = new QTimer(this);
    m_heldRedraw->setSingleShot(true);
    m_heldRedraw->setInterval(kHeldRedrawMs);
    // Goes straight to rebuild: the pending mark is still set while a button is held, so
    // scheduleRebuild would return at once and the redraw would never come.
    connect(m_heldRedraw, &QTimer::timeout, this, &DevicesTabView::rebuild);
    m_pairedReset = new QTimer(this);
    m_pairedReset->setSingleShot(true);
    m_pairedReset->setInterval(m_options.pairedLineMs);
    // Clears the name in the window instead of hiding the label, because refreshPairBox decides
    // from that name whether the label shows.
    connect(m_pairedReset, &QTimer::timeout, this, [this] { m_window.setPairedDeviceName(std::nullopt); });

    // These signals concern only the pair box, which is cheap to refresh, so they call
    // refreshPairBox directly.
    connect(&m_window, &RemotesWindowView::stateChanged, this, &DevicesTabView::refreshPairBox);
    for (auto signal : { &RuzodaManager::pairingChanged, &RuzodaManager::lastErrorChanged, &RuzodaManager::localNetworkOnlyChanged,
             &RuzodaManager::autoDetectChanged })
        connect(&m_manager, signal, this, &DevicesTabView::refreshPairBox);
    // These change the share box or the device rows, whose widgets are replaced. They often come
    // in groups, so they go through scheduleRebuild.
    for (auto signal : { &RuzodaManager::sharingCodeChanged, &RuzodaManager::pairingOpenChanged,
             &RuzodaManager::pendingPairingsChanged, &RuzodaManager::shareErrorChanged, &RuzodaManager::devicesChanged,
             &RuzodaManager::statusesChanged, &RuzodaManager::inFlightChanged, &RuzodaManager::activeTransfersChanged,
             &RuzodaManager::clipboardPeersChanged, &RuzodaManager::userPausedChanged, &RuzodaManager::shareDevicesChanged })
        connect(&m_manager, signal, this, &DevicesTabView::scheduleRebuild);
    connect(&m_manager, &RuzodaManager::reverseConnectGuidanceChanged, this, &DevicesTabView::showGuidanceSheet);
    // The signals tell only of later changes, so the present state is drawn once here. rebuild is
    // called directly because the tab isn't visible yet and scheduleRebuild would only mark it
    // stale.
    refreshPairBox();
    rebuild();
    showGuidanceSheet();
}

void DevicesTabView::fillRemotesWindows()
{
    RemotesWindowView::setDevicesTabFactory(
        [](RemotesWindowView &window, QWidget *parent) { return new DevicesTabView(window, parent); });
}

// The tab deletes the guidance sheet itself. With no sheet the pointer is null and delete does
// nothing.
DevicesTabView::~DevicesTabView()
{
    delete m_sheet.data();
}

// A running QTimer takes a new interval by starting over with it, so the timers needn't be stopped
// first. The redraw picks up a changed clock.
void DevicesTabView::setOptions(Options options)
{
    m_options = std::move(options);
    m_redraw->setInterval(m_options.redrawMs);
    m_pairedReset->setInterval(m_options.pairedLineMs);
    scheduleRebuild();
}

// A clock given in the options replaces the system time; without one the time is the current one
// in UTC.
QDateTime DevicesTabView::now() const
{
    return m_options.clock ? m_options.clock() : QDateTime::currentDateTimeUtc();
}

// Must run before the first refreshPairBox, which uses the widgets made here without checking for
// null.
void DevicesTabView::buildPairBox(QVBoxLayout *column)
{
    auto *box = new QGroupBox(u"Pair"_s, this);
    box->setObjectName(u"PairBox"_s);
    auto *inner = new QVBoxLayout(box);
    inner->setContentsMargins(8, 8, 8, 8);
    inner->setSpacing(10);
    inner->addLayout(headerRow(box, u"antenna.radiowaves.left.and.right"_s, u"Connect a device"_s));
    inner->addWidget(partLabel(box,
        u"Type the connecting code shown on the other device — a Ruzoda app (Windows, Android, Linux) or another Mac running Velmora. The link is direct and end-to-end encrypted; your files never pass through a server."_s,
        TextStyle::Caption, Colour::Secondary));

    auto *codeRow = new QHBoxLayout;
    codeRow->setSpacing(8);
    m_code = new QLineEdit(box);
    m_code->setObjectName(u"PairCodeField"_s);
    m_code->setPlaceholderText(u"XXXX-XXXX-XXXX"_s);
    QFont mono = monospacedFont();
    // Takes only the family from the monospaced font and keeps the field's own text size.
    mono.setPointSizeF(m_code->font().pointSizeF());
    m_code->setFont(mono);
    m_code->setMaximumWidth(kCodeFieldMaxWidth);
    // textEdited comes only from the user's typing, not from setText. So when refreshPairBox
    // writes the kept code into the field, it doesn't call back into this handler.
    connect(m_code, &QLineEdit::textEdited, this, [this](const QString &typed) {
        m_window.setPairingCode(typed);
        // An edit that leaves the kept code as it was still shows the kept form.
        refreshPairBox();
    });
    connect(m_code, &QLineEdit::returnPressed, this, &DevicesTabView::startPairing);
    codeRow->addWidget(m_code);
    m_pair = new QPushButton(u"Pair"_s, box);
    m_pair->setObjectName(u"PairButton"_s);
    m_pair->setDefault(true);
    // A layout on the button itself centres the spinner on its face, where the title stands when
    // no pairing runs.
    auto *pairLayout = new QHBoxLayout(m_pair);
    pairLayout->setContentsMargins(0, 0, 0, 0);
    m_pairSpinner = new Spinner(14, m_pair);
    m_pairSpinner->setObjectName(u"PairSpinner"_s);
    pairLayout->addWidget(m_pairSpinner, 0, Qt::AlignCenter);
    connect(m_pair, &QPushButton::clicked, this, &DevicesTabView::startPairing);
    codeRow->addWidget(m_pair);
    codeRow->addStretch(1);
    inner->addLayout(codeRow);

    QWidget *keep = RuzodaDeviceDetails::keepConnectedRow(m_manager, box, kPickerMaxWidth, /*trailingPicker=*/false);
    inner->addWidget(keep);
    inner->addWidget(partLabel(box,
        u"After this, the device automatically disconnects. Choose Always to stay connected until you disconnect."_s,
        TextStyle::Caption2, Colour::Secondary));
    // The two settings switches: each with its note below it.
    auto settingSwitch = [&](const QString &name, const QString &title, const QString &note, void (DevicesTabView::*set)(bool)) {
        auto *toggle = new QCheckBox(title, box);
        toggle->setObjectName(name);
        toggle->setFont(textFont(*box, TextStyle::Caption));
        // clicked, unlike toggled, isn't sent by setChecked, so showing a stored setting doesn't
        // write it back to the manager.
        connect(toggle, &QCheckBox::clicked, this, set);
        inner->addWidget(toggle);
        inner->addWidget(partLabel(box, note, TextStyle::Caption2, Colour::Secondary));
        return toggle;
    };
    m_localOnly = settingSwitch(u"LocalNetworkOnlySwitch"_s, u"Use local network only"_s,
        u"Keeps the link entirely on your local network — no internet tunneling. Both devices must be on the same Wi-Fi/LAN."_s,
        &DevicesTabView::setLocalNetworkOnly);
    m_autoDetect = settingSwitch(u"AutoDetectSwitch"_s, u"Find each other automatically"_s,
        u"Helps two devices on different networks find each other when the code alone won't connect (e.g. one is on a mobile hotspot). Uses a discovery server to exchange addresses only — your files always stay peer-to-peer and end-to-end encrypted, never on a server. Off keeps the standard local + internet discovery."_s,
        &DevicesTabView::setAutoDetect);

    // This label and the error label below start empty; refreshPairBox fills them and shows them
    // only when there is something to say.
    m_pairedWith = partLabel(box, QString(), TextStyle::Caption, Colour::Green);
    m_pairedWith->setObjectName(u"PairedWithLabel"_s);
    inner->addWidget(m_pairedWith);
    m_pairError = partLabel(box, QString(), TextStyle::Caption, Colour::Red);
    m_pairError->setObjectName(u"PairErrorLabel"_s);
    inner->addWidget(m_pairError);
    column->addWidget(box);
}

// Only the manager is told. The switches are brought in line when its change signal leads to
// refreshPairBox.
void DevicesTabView::setLocalNetworkOnly(bool on)
{
    m_manager.setLocalNetworkOnly(on);
}

void DevicesTabView::setAutoDetect(bool on)
{
    m_manager.setAutoDetect(on);
}

// Reads all it shows from the manager and the window, so it can be called at any time and any
// number of times.
void DevicesTabView::refreshPairBox()
{
    const bool pairing = m_manager.pairing();
    // Written only when different, since setText moves the cursor to the end. A character typed in
    // the middle would otherwise throw the cursor out of place each time.
    if (m_code->text() != m_window.pairingCode())
        m_code->setText(m_window.pairingCode());
    m_code->setEnabled(!pairing);
    m_pair->setText(pairing ? QString() : u"Pair"_s);
    m_pairSpinner->setVisible(pairing);
    // The placeholder's three groups of four make 12 characters. With 11 counted the button stays
    // disabled, as it does while a pairing runs.
    m_pair->setEnabled(!pairing && DevicesTabTexts::codeCharacters(m_window.pairingCode()) >= 12);

    // Both switches stay silent until the end of the function, so setting them here reaches no
    // listener.
    const QSignalBlocker quietLocal(m_localOnly);
    const QSignalBlocker quietAuto(m_autoDetect);
    m_localOnly->setChecked(m_manager.localNetworkOnly());
    m_autoDetect->setChecked(m_manager.autoDetect());
    // Local network only takes precedence: the other switch is greyed out but still shows its
    // stored value.
    m_autoDetect->setEnabled(!m_manager.localNetworkOnly());

    const std::optional<QString> paired = m_window.pairedDeviceName();
    m_pairedWith->setVisible(paired.has_value());
    if (paired)
        setSymbolText(m_pairedWith, u"checkmark.circle.fill"_s, u"Paired with "_s + *paired, Colour::Green);
    const std::optional<QString> error = m_manager.lastError();
    m_pairError->setVisible(error.has_value());
    m_pairError->setText(error.value_or(QString()));
}

// The result arrives later, in the callback. Without a peer it returns early, leaving the typed
// code in place for another try; any error text comes from the manager's lastError.
void DevicesTabView::startPairing()
{
    const QString code = m_window.pairingCode();
    thenWhileAlive(m_manager.pair(code), this, [this](std::optional<QString> peer) {
        if (!peer)
            return;
        // The callback is given only the peer, so the name is looked up in the manager's device
        // list. It stays empty if no device matches.
        QString name;
        for (const Ruzoda::Device &d : m_manager.devices())
            if (d.peer == *peer)
                name = d.name;
        m_window.setPairedDeviceName(name);
        m_window.setPairingCode(QString());
        // Starting a running timer begins its time again, so a second pairing soon after the first
        // has its line shown for the full time.
        m_pairedReset->start();
    });
}

void DevicesTabView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The heartbeat ages advance only while the tab is on screen.
    m_redraw->start();
    // Changes that came while the tab was hidden left only this mark. One rebuild catches up with
    // them all; the widget already counts as visible here, so scheduleRebuild goes through.
    if (m_stale)
        scheduleRebuild();
}

void DevicesTabView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // From here on scheduleRebuild only marks the tab stale, so ticks would be wasted.
    m_redraw->stop();
}

// Merges a burst of changes into one redraw. If devices, statuses and transfers change in the same
// pass, the first call sets the mark and queues rebuild, and the other two return.
void DevicesTabView::scheduleRebuild()
{
    if (!isVisible()) {
        m_stale = true;
        return;
    }
    if (m_rebuildPending)
        return;
    m_rebuildPending = true;
    // The zero delay waits for the event loop, so a button's handler that caused the change ends
    // before the button is replaced.
    QTimer::singleShot(0, this, &DevicesTabView::rebuild);
}

// Entered from the queued call, the held-button timer and the constructor, so it checks for a held
// button itself and doesn't rely on the caller.
void DevicesTabView::rebuild()
{
    // While a button of the tab's parts is held down they stay, so its release completes the click;
    // the redraw is tried again until it is let go. The pending mark stays meanwhile.
    if (buttonHeld(*m_shareHolder) || buttonHeld(*m_devices)) {
        m_rebuildPending = true;
        // Each try restarts the single shot. With 50 ms between tries, a button held for 180 ms is
        // met at about 50, 100 and 150, and the redraw happens at about 200.
        m_heldRedraw->start();
        return;
    }
    // A retry may still be waiting when rebuild got here by another way; it would only draw the
    // same again.
    m_heldRedraw->stop();
    // Both marks are cleared before the parts are filled, so a change signalled during the filling
    // queues a new redraw and isn't swallowed.
    m_rebuildPending = false;
    m_stale = false;
    fillParts();
    // Shown and placed before control returns to the event loop, so the next click meets the new
    // widgets.
    showAddedNow(*m_shareHolder);
    showAddedNow(*m_devices);
}

// Expects that no button in either layout is held, which rebuild has checked, as everything in
// them is removed.
void DevicesTabView::fillParts()
{
    clearLayout(m_shareHolder);
    // The remote switch is asked each time the tab is drawn.
    if (m_manager.collabFeatureEnabled())
        m_shareHolder->addWidget(buildShareBox());

    // Emptied before the check for no devices, so the rows of devices since removed go away in
    // that case too.
    clearLayout(m_devices);
    if (m_manager.devices().isEmpty()) {
        auto *box = new QGroupBox(this);
        box->setObjectName(u"NoDevicesBox"_s);
        auto *inner = new QVBoxLayout(box);
        inner->setContentsMargins(8, 8, 8, 8);
        inner->addWidget(partLabel(box, u"No paired devices yet."_s, TextStyle::Callout, Colour::Secondary));
        m_devices->addWidget(box);
        return;
    }
    for (const Ruzoda::Device &device : m_manager.devices())
        m_devices->addWidget(pairedDeviceRow(device, this));
}

// Builds the whole box from the manager's present state. The caller puts it in m_shareHolder, and
// the next fillParts removes it, so no pointer to it or its children should be kept.
QWidget *DevicesTabView::buildShareBox()
{
    auto *box = new QGroupBox(u"Share with another Mac"_s, this);
    box->setObjectName(u"ShareBox"_s);
    auto *inner = new QVBoxLayout(box);
    inner->setContentsMargins(8, 8, 8, 8);
    inner->setSpacing(10);
    inner->addLayout(headerRow(box, u"person.2.fill"_s, u"Let another Mac connect to this one"_s));
    inner->addWidget(partLabel(box,
        u"Run Velmora on the other Mac and type the code below in its “Pair” box. Once linked, each Mac can share folders with the other."_s,
        TextStyle::Caption, Colour::Secondary));

    const std::optional<QString> code = m_manager.sharingCode();
    // Chooses one of three forms: a button to show the code, the code with a ready line, or the
    // code with a button to allow a new Mac.
    const DevicesTabTexts::ShareBox state = DevicesTabTexts::shareBox(code, m_manager.pairingOpen());
    if (state == DevicesTabTexts::ShareBox::ShowCodeButton) {
        auto *show = new QPushButton(SymbolImage::icon(u"antenna.radiowaves.left.and.right"_s, palette().color(QPalette::ButtonText)),
            u"Show my connection code"_s, box);
        show->setObjectName(u"ShowCodeButton"_s);
        show->setDefault(true);
        // The box isn't changed here. The manager's signals for the code or the open pairing lead
        // to a rebuild that draws the other form.
        connect(show, &QPushButton::clicked, this, [this] { m_manager.openSharing(); });
        inner->addWidget(show, 0, Qt::AlignLeading);
    } else {
        auto *row = new QHBoxLayout;
        row->setSpacing(10);
        auto *codeColumn = new QVBoxLayout;
        codeColumn->setSpacing(1);
        codeColumn->addWidget(partLabel(box, u"Your connection code"_s, TextStyle::Caption2, Colour::Secondary));
        // Reading the code relies on shareBox answering ShowCodeButton when there is none. Another
        // state without a code would read an empty optional.
        auto *codeLabel = partLabel(box, *code, TextStyle::Title3Mono, Colour::Primary);
        codeLabel->setObjectName(u"SharingCodeLabel"_s);
        codeLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
        codeColumn->addWidget(codeLabel);
        row->addLayout(codeColumn);
        row->addStretch(1);
        auto *rotate = new QPushButton(u"Rotate"_s, box);
        rotate->setObjectName(u"RotateButton"_s);
        connect(rotate, &QPushButton::clicked, this, [this] { m_manager.rotateCode(); });
        row->addWidget(rotate);
        auto *stop = new QPushButton(u"Stop sharing"_s, box);
        stop->setObjectName(u"StopSharingButton"_s);
        connect(stop, &QPushButton::clicked, this, [this] { m_manager.stopSharing(); });
        row->addWidget(stop);
        inner->addLayout(row);
        if (state == DevicesTabTexts::ShareBox::CodeAndReady) {
            auto *ready = partLabel(box, QString(), TextStyle::Caption, Colour::Green);
            ready->setObjectName(u"ReadyLabel"_s);
            setSymbolText(ready, u"dot.radiowaves.left.and.right"_s, u"Ready — enter this code on the other Mac."_s, Colour::Green);
            inner->addWidget(ready);
        } else {
            auto *allow = new QPushButton(u"Allow a new Mac to connect"_s, box);
            allow->setObjectName(u"AllowNewMacButton"_s);
            connect(allow, &QPushButton::clicked, this, [this] { m_manager.openForPairing(); });
            inner->addWidget(allow, 0, Qt::AlignLeading);
        }
    }

    for (const Ruzoda::PendingPairing &request : m_manager.pendingPairings()) {
        auto *row = new QWidget(box);
        // The id in the name tells the rows apart when several requests wait; the labels and
        // buttons inside have the same names in each row.
        row->setObjectName(u"PendingPairing:"_s + request.id);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->setSpacing(8);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto *who = partLabel(row, request.name + u" wants to connect"_s, TextStyle::CaptionMedium, Colour::Primary);
        who->setObjectName(u"PendingName"_s);
        texts->addWidget(who);
        auto *sas = partLabel(row, u"Confirm this code matches on both Macs: "_s + request.sas, TextStyle::Caption2, Colour::Secondary);
        sas->setObjectName(u"PendingCode"_s);
        texts->addWidget(sas);
        layout->addLayout(texts, 1);
        // The handlers run after this loop has ended, so they hold their own copy of the id and
        // not the reference to the list's element.
        const QString id = request.id;
        auto *confirm = new QPushButton(u"Confirm"_s, row);
        confirm->setObjectName(u"ConfirmButton"_s);
        confirm->setDefault(true);
        connect(confirm, &QPushButton::clicked, this, [this, id] { m_manager.confirmPairing(id); });
        layout->addWidget(confirm);
        auto *reject = new QPushButton(u"Reject"_s, row);
        reject->setObjectName(u"RejectButton"_s);
        reject->setFlat(true);
        connect(reject, &QPushButton::clicked, this, [this, id] { m_manager.rejectPairing(id); });
        layout->addWidget(reject);
        inner->addWidget(row);
    }
    // Shown last and in every form of the box, whether or not there is a code.
    if (const std::optional<QString> error = m_manager.shareError()) {
        auto *label = partLabel(box, *error, TextStyle::Caption, Colour::Red);
        label->setObjectName(u"ShareErrorLabel"_s);
        inner->addWidget(label);
    }
    return box;
}

// Without a code it returns before clearing, so what the user had on the pasteboard stays.
void DevicesTabView::copySharingCode()
{
    const std::optional<QString> code = m_manager.sharingCode();
    if (!code)
        return;
    Pasteboard::clearContents();
    Pasteboard::setString(*code);
}

// Gives null when there is no sheet. The tab still owns it and deletes it in its destructor, so
// callers must not.
QDialog *DevicesTabView::reverseConnectGuidanceSheet() const
{
    return m_sheet.data();
}
