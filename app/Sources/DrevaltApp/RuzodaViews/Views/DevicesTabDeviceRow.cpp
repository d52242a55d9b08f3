// The Devices tab's box for one paired device, with the folders shared both ways.
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/Spinner.h"
#include "Ruzoda/RuzodaManager.h"
#include "Ruzoda/Views/RuzodaActionButton.h"
#include "RuzodaViews/DevicesTabTexts.h"
#include "RuzodaViews/Views/DevicesTabParts.h"
#include "RuzodaViews/Views/DevicesTabView.h"

using namespace Qt::StringLiterals;
using namespace DevicesTabParts;
using Ruzoda::RuzodaAction;

namespace
{

// The "Zuzur" or "Ruzoda" capsule.
class RowBadge final : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    // Fills the capsule first and lets QLabel draw its text on top.
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The fill is the label's own text colour at 15 percent, so setting WindowText in the
        // palette recolours text and capsule together.
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.15f);
        painter.setBrush(fill);
        // A radius of half the height makes the ends full half circles: a badge 14 high gets a
        // radius of 7.
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        // QLabel opens its own painter on this widget, and two painters may not be active on one
        // device at once.
        painter.end();
        QLabel::paintEvent(event);
    }
};

QIcon rowSymbol(const QString &name, const QColor &tint)
{
    return SymbolImage::icon(name, tint);
}

} // namespace

// Builds the whole box from the manager's state as it is at the call. The widgets made here do not
// follow later changes, so a change shows only when the row is built again. The box belongs to the
// given parent, and the handlers keep their own copies of the peer or device because the reference
// may be gone by the time of a click.
QWidget *DevicesTabView::pairedDeviceRow(const Ruzoda::Device &device, QWidget *parent)
{
    const QString peer = device.peer;
    // Stays empty when nothing is in flight for this peer; the transfer below is looked up in the
    // same way.
    std::optional<Ruzoda::RuzodaAction> action;
    if (auto it = m_manager.inFlight().find(peer); it != m_manager.inFlight().end())
        action = it->second;
    std::optional<Ruzoda::TransferStatus> transfer;
    if (auto it = m_manager.activeTransfers().find(peer); it != m_manager.activeTransfers().end())
        transfer = it->second;
    // The texts, tones and buttons are decided here from plain values, and the rest of the method
    // only turns the result into widgets.
    const DevicesTabTexts::DeviceRow row = DevicesTabTexts::deviceRow(
        { device, m_manager.device(peer), m_manager.userPaused(), action, m_manager.statusText(peer), transfer, now() });

    auto *box = new QGroupBox(parent);
    box->setObjectName(u"DeviceRow:"_s + peer);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *laptop = new QLabel(box);
    // The pixel ratio is passed along so that the symbol can be drawn for the screen's density.
    laptop->setPixmap(SymbolImage::pixmap(u"laptopcomputer"_s, QSize(18, 18), colour(*box, Colour::Accent), box->devicePixelRatioF()));
    header->addWidget(laptop, 0, Qt::AlignTop);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto *nameLine = new QHBoxLayout;
    nameLine->setSpacing(6);
    auto *name = elidedLabel(box, device.name, TextStyle::CalloutMedium, Colour::Primary);
    name->setObjectName(u"DeviceName"_s);
    // The stretch gives the name the spare width, so a long name is elided while the badge keeps
    // its size.
    nameLine->addWidget(name, 1);
    if (!row.badge.isEmpty()) {
        auto *badge = new RowBadge(box);
        badge->setObjectName(u"Badge"_s);
        // Set before the text, since a QLabel otherwise guesses the format and could read markup
        // in it.
        badge->setTextFormat(Qt::PlainText);
        badge->setText(row.badge);
        badge->setFont(textFont(*box, TextStyle::Small9));
        badge->setContentsMargins(5, 1, 5, 1);
        // RowBadge takes both its text and its fill from this colour.
        QPalette p = badge->palette();
        p.setColor(QPalette::WindowText, colour(*box, Colour::Secondary));
        badge->setPalette(p);
        nameLine->addWidget(badge);
    }
    lines->addLayout(nameLine);

    auto *statusLine = new QHBoxLayout;
    statusLine->setSpacing(5);
    // A state that is neither green nor orange gets the secondary colour.
    const QColor circle = row.circle == DevicesTabTexts::Circle::Green ? colour(*box, Colour::Green)
        : row.circle == DevicesTabTexts::Circle::Orange                 ? colour(*box, Colour::Orange)
                                                                        : colour(*box, Colour::Secondary);
    auto *circleWidget = new FilledCircle(circle, 7, box);
    circleWidget->setObjectName(u"StatusCircle"_s);
    statusLine->addWidget(circleWidget, 0, Qt::AlignVCenter);
    if (row.spinner) {
        auto *spinner = new Spinner(10, box);
        spinner->setObjectName(u"StatusSpinner"_s);
        spinner->setColour(colour(*box, Colour::Secondary));
        statusLine->addWidget(spinner, 0, Qt::AlignVCenter);
    }
    auto *status = elidedLabel(box, row.statusText, TextStyle::Caption,
        row.statusTone == DevicesTabTexts::Tone::Orange ? Colour::Orange : Colour::Secondary);
    status->setObjectName(u"StatusText"_s);
    statusLine->addWidget(status, 1);
    lines->addLayout(statusLine);
    if (!row.heartbeatLine.isEmpty()) {
        auto *beat = elidedLabel(box, row.heartbeatLine, TextStyle::Caption2, Colour::Secondary);
        beat->setObjectName(u"HeartbeatLine"_s);
        lines->addWidget(beat);
    }
    header->addLayout(lines, 1);
    // The version is shown under the code, so a row without a tunnel code shows no version either.
    if (!row.tunnelCode.isEmpty()) {
        auto *code = new QWidget(box);
        code->setObjectName(u"TunnelCodeBlock"_s);
        code->setToolTip(u"This should match the Tunnel Code shown on the device."_s);
        auto *codeColumn = new QVBoxLayout(code);
        codeColumn->setContentsMargins(0, 0, 0, 0);
        codeColumn->setSpacing(1);
        auto *title = partLabel(code, u"Tunnel Code"_s, TextStyle::Small9, Colour::Secondary);
        title->setAlignment(Qt::AlignHCenter);
        codeColumn->addWidget(title);
        auto *value = partLabel(code, row.tunnelCode, TextStyle::CalloutMono, Colour::Primary);
        value->setObjectName(u"TunnelCode"_s);
        value->setAlignment(Qt::AlignHCenter);
        // Lets the user select the code with the mouse and copy it.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        codeColumn->addWidget(value);
        if (!row.version.isEmpty()) {
            auto *version = partLabel(code, u"Ruzoda "_s + row.version, TextStyle::Small9, Colour::Secondary);
            version->setObjectName(u"PeerVersion"_s);
            version->setAlignment(Qt::AlignHCenter);
            codeColumn->addWidget(version);
        }
        header->addWidget(code, 0, Qt::AlignTop);
    }
    column->addLayout(header);

    if (row.transfer) {
        auto *block = new QWidget(box);
        block->setObjectName(u"TransferBlock"_s);
        auto *blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 2, 0, 2);
        blockColumn->setSpacing(3);
        auto *phaseRow = new QHBoxLayout;
        phaseRow->setSpacing(6);
        // The three lamps stand in this fixed order, and the phase only decides which one is lit.
        // While sending, the middle lamp is at full strength and the outer two at 0.18.
        const struct {
            DevicesTabTexts::Phase phase;
            Colour tone;
        } lamps[] = { { DevicesTabTexts::Phase::Failed, Colour::Red }, { DevicesTabTexts::Phase::Sending, Colour::Orange },
            { DevicesTabTexts::Phase::Sent, Colour::Green } };
        for (const auto &lamp : lamps) {
            // Orange is swapped for a yellower tone in this block; the other two lamps use the
            // tab's shared colours.
            QColor tint = lamp.tone == Colour::Orange ? QColor::fromRgbF(1.0f, 0.8f, 0.0f) : colour(*box, lamp.tone);
            tint.setAlphaF(row.transfer->phase == lamp.phase ? 1.0f : 0.18f);
            auto *l = new FilledCircle(tint, 7, block);
            l->setObjectName(u"PhaseLamp"_s);
            phaseRow->addWidget(l, 0, Qt::AlignVCenter);
        }
        auto *text = elidedLabel(block, row.transfer->text, TextStyle::Caption2, Colour::Secondary);
        text->setObjectName(u"TransferText"_s);
        phaseRow->addWidget(text, 1);
        if (!row.transfer->percentage.isEmpty()) {
            auto *percent = partLabel(block, row.transfer->percentage, TextStyle::Caption2, Colour::Secondary);
            percent->setObjectName(u"TransferPercent"_s);
            // Keeps the percentage on one line; the text beside it, which has the stretch, gives
            // way instead.
            percent->setWordWrap(false);
            phaseRow->addWidget(percent);
        }
        blockColumn->addLayout(phaseRow);
        // This tests whether a progress is known, not its value, so a transfer at 0 still gets an
        // empty bar. The percentage above is tested separately.
        if (row.transfer->progress) {
            auto *bar = new QProgressBar(block);
            bar->setObjectName(u"TransferBar"_s);
            // A progress bar counts in whole numbers, so the fraction is scaled to thousandths for
            // smoother steps: 0.4567 becomes 456, with the rest cut off.
            bar->setRange(0, 1000);
            bar->setValue(int(*row.transfer->progress * 1000));
            bar->setTextVisible(false);
            bar->setMaximumHeight(6);
            blockColumn->addWidget(bar);
        }
        column->addWidget(block);
    }

    auto *actions = new QHBoxLayout;
    actions->setSpacing(8);
    // Pushes the buttons to the trailing edge.
    actions->addStretch(1);
    for (const DevicesTabTexts::RowButton &b : row.buttons) {
        // Filled in by the action's case and then moved into the button. Each handler holds
        // copies, so it does not depend on the row data that built it.
        std::function<void()> run;
        switch (b.action) {
        case RuzodaAction::Connect:
            run = [this, peer] {
                // The action is marked as in flight before it starts, so a row built from then on
                // can find it in inFlight(). Disconnect and Forget keep the same order.
                m_manager.beginInFlight(RuzodaAction::Connect, peer);
                m_manager.mountAndRefresh(peer);
            };
            break;
        case RuzodaAction::Disconnect:
            run = [this, peer] {
                m_manager.beginInFlight(RuzodaAction::Disconnect, peer);
                m_manager.disconnect(peer);
            };
            break;
        case RuzodaAction::Pause:
            // Pausing and resuming take the whole device rather than its peer, and nothing is
            // marked as in flight here.
            run = [this, device] { m_manager.pauseSharing(device); };
            break;
        case RuzodaAction::Resume:
            run = [this, device] { m_manager.resumeSharing(device); };
            break;
        case RuzodaAction::Forget:
            run = [this, peer] {
                m_manager.beginInFlight(RuzodaAction::Forget, peer);
                m_manager.forget(peer);
            };
            break;
        }
        // An empty symbol string means no symbol, which the button takes as an empty optional.
        auto *button = new RuzodaActionButton(b.title, b.symbol.isEmpty() ? std::nullopt : std::optional<QString>(b.symbol), b.busy,
            b.blocked, b.destructive, std::move(run), box);
        // The object name follows the visible title, so a title of "Pause" gives "PauseButton";
        // changing a title also changes the name by which the button is found.
        button->setObjectName(b.title + u"Button"_s);
        actions->addWidget(button);
    }
    column->addLayout(actions);

    auto *divider = new QFrame(box);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    // A plain frame draws its line in the foreground role, so this sets the divider's colour.
    divider->setForegroundRole(QPalette::Mid);
    divider->setContentsMargins(0, 2, 0, 2);
    column->addWidget(divider);

    // Adds its widgets straight to this column, so the call has to stand between the divider and
    // the clipboard switch.
    sharedFoldersSection(device, row.macPeer, column, box);

    auto *clipboard = new QCheckBox(u"Share my clipboard with "_s + device.name, box);
    clipboard->setObjectName(u"ClipboardSwitch"_s);
    clipboard->setFont(textFont(*box, TextStyle::Caption));
    // Set before the handler is connected. The handler listens to clicked, which a change made by
    // code does not emit, so only the user's own click reaches setClipboardSharing().
    clipboard->setChecked(m_manager.clipboardPeers().contains(peer));
    connect(clipboard, &QCheckBox::clicked, this, [this, peer](bool on) { m_manager.setClipboardSharing(peer, on); });
    column->addWidget(clipboard);
    return box;
}

// Appends one or two blocks to the column: the note on where the device's folders appear, which is
// always there, and the list of folders shared with it, which depends on the peer and the feature
// switch.
void DevicesTabView::sharedFoldersSection(const Ruzoda::Device &device, bool macPeer, QVBoxLayout *column, QWidget *parent)
{
    const QColor secondary = colour(*parent, Colour::Secondary);
    auto *note = new QHBoxLayout;
    note->setSpacing(6);
    auto *down = new QLabel(parent);
    down->setPixmap(SymbolImage::pixmap(u"arrow.down.circle"_s, QSize(11, 11), secondary, parent->devicePixelRatioF()));
    note->addWidget(down, 0, Qt::AlignTop);
    auto *noteText = partLabel(parent,
        u"Folders "_s + device.name + u" shares with you appear in “Velmora” ▸ "_s + device.name, TextStyle::Caption2, Colour::Secondary);
    noteText->setObjectName(u"FolderNote"_s);
    note->addWidget(noteText, 1);
    column->addLayout(note);

    // Returning here leaves just the note, with no heading, list or add button.
    if (!macPeer || !m_manager.collabFeatureEnabled())
        return;
    auto *own = new QWidget(parent);
    own->setObjectName(u"OwnShares"_s);
    auto *ownColumn = new QVBoxLayout(own);
    ownColumn->setContentsMargins(0, 0, 0, 0);
    ownColumn->setSpacing(4);
    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    auto *up = new QLabel(own);
    up->setPixmap(SymbolImage::pixmap(u"arrow.up.circle"_s, QSize(11, 11), secondary, own->devicePixelRatioF()));
    header->addWidget(up);
    auto *title = elidedLabel(own, u"Folders you share with "_s + device.name, TextStyle::CaptionMedium, Colour::Primary);
    title->setObjectName(u"OwnSharesTitle"_s);
    header->addWidget(title, 1);
    auto *add = new QPushButton(rowSymbol(u"plus"_s, palette().color(QPalette::ButtonText)), u"Add folder…"_s, own);
    add->setObjectName(u"AddFolderButton"_s);
    // The device is captured by copy because the dialog opens long after this method has returned.
    connect(add, &QPushButton::clicked, this, [this, device] { chooseFoldersToShare(device); });
    header->addWidget(add);
    ownColumn->addLayout(header);

    const QString peer = device.peer;
    // A copy of the list as it stands now. With no folders the line below takes its place and the
    // loop does not run.
    const QList<Ruzoda::SharedFolder> folders = m_manager.sharedFolders(peer);
    if (folders.isEmpty()) {
        auto *none = partLabel(own, u"Not sharing any folders with this Mac yet."_s, TextStyle::Caption2, Colour::Secondary);
        none->setObjectName(u"NoSharedFolders"_s);
        none->setContentsMargins(18, 0, 0, 0);
        ownColumn->addWidget(none);
    }
    for (const Ruzoda::SharedFolder &folder : folders) {
        auto *row = new QWidget(own);
        // The id in the name tells the rows apart, while the widgets inside share the same names
        // in each row.
        row->setObjectName(u"SharedFolder:"_s + folder.id);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(18, 0, 0, 0);
        layout->setSpacing(8);
        auto *icon = new QLabel(row);
        icon->setPixmap(SymbolImage::pixmap(u"folder"_s, QSize(11, 11), secondary, row->devicePixelRatioF()));
        layout->addWidget(icon);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *name = elidedLabel(row, folder.name, TextStyle::Caption, Colour::Primary);
        name->setObjectName(u"FolderName"_s);
        texts->addWidget(name);
        // Elided in the middle, so both the start of the path and the folder's own name stay
        // readable.
        auto *path = elidedLabel(row, folder.path, TextStyle::Small9, Colour::Secondary, Qt::ElideMiddle);
        path->setObjectName(u"FolderPath"_s);
        texts->addWidget(path);
        layout->addLayout(texts, 1);
        auto *write = new QCheckBox(u"Write"_s, row);
        write->setObjectName(u"WriteSwitch"_s);
        write->setFont(textFont(*row, TextStyle::Caption2));
        // The tick and the tooltip both come from the stored setting at the time the row is built.
        write->setChecked(folder.readWrite);
        write->setToolTip(folder.readWrite ? u"Read & write — they can change these files"_s : u"Read-only"_s);
        // The handlers identify the folder by its id, not by its place in the list, so they still
        // mean the same folder after others are added or removed.
        const QString id = folder.id;
        connect(write, &QCheckBox::clicked, this, [this, peer, id](bool on) { m_manager.setSharedFolderReadWrite(peer, id, on); });
        layout->addWidget(write);
        auto *remove = new QToolButton(row);
        remove->setObjectName(u"StopSharingFolderButton"_s);
        remove->setAutoRaise(true);
        remove->setIcon(rowSymbol(u"minus.circle.fill"_s, colour(*row, Colour::Red)));
        remove->setToolTip(u"Stop sharing this folder"_s);
        // Nothing is removed from the layout here; the row goes when the section is built again
        // from the manager's list.
        connect(remove, &QToolButton::clicked, this, [this, peer, id] { m_manager.removeSharedFolder(peer, id); });
        layout->addWidget(remove);
        ownColumn->addWidget(row);
    }
    column->addWidget(own);
}

// Opens the dialog and returns at once; the choice arrives later through filesSelected. Cancelling
// emits no such signal, so nothing is shared then.
void DevicesTabView::chooseFoldersToShare(const Ruzoda::Device &device)
{
    auto *dialog = new QFileDialog(window(), u"Choose folders to share with this Mac"_s);
    dialog->setObjectName(u"ShareFoldersDialog"_s);
    // The dialog is made on the heap and outlives this call, so it has to delete itself when
    // closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The views changed below exist only in Qt's own dialog; a native one would have none to find.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::ShowDirsOnly);
    // Makes the dialog accept existing directories rather than files.
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setLabelText(QFileDialog::Accept, u"Share"_s);
    dialog->setDirectory(QDir::homePath());
    // The directory mode picks one folder: its views take several.
    for (QAbstractItemView *view : { static_cast<QAbstractItemView *>(dialog->findChild<QListView *>(u"listView"_s)),
             static_cast<QAbstractItemView *>(dialog->findChild<QTreeView *>()) })
        if (view)
            view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Only the peer is needed once folders are chosen, so the whole device is not kept.
    const QString peer = device.peer;
    // The dialog belongs to the window and may outlive this view. Naming this view as the receiver
    // drops the connection with it, so the handler cannot run on a deleted view.
    connect(dialog, &QFileDialog::filesSelected, this, [this, peer](const QStringList &paths) { shareFolders(m_manager, peer, paths); });
    // Window-modal and without a nested event loop, unlike exec().
    dialog->open();
}

// Works on its arguments alone and needs no dialog. It turns the chosen paths into clean absolute
// ones and hands them over in a single call; "/home/a/../b/" becomes "/home/b".
void DevicesTabView::shareFolders(RuzodaManager &manager, const QString &peer, const QStringList &paths)
{
    QStringList folders;
    for (const QString &chosen : paths) {
        const QFileInfo info(chosen);
        // A folder that vanished while the dialog was open is skipped.
        if (info.isDir())
            folders << QDir::cleanPath(info.absoluteFilePath());
    }
    // If no chosen path is still a folder, the manager is not called at all.
    if (!folders.isEmpty())
        manager.addSharedFolders(peer, folders, false);
}
