/*
 * Builds the support panel that shows this install's ID and PIN and walks the user through turning
 * debug uploads on or off. The constructor creates each block once, and render() then rewrites
 * texts, visibility and enabled states from the shared stores and a few members. Signals from the
 * fetcher, the logger and the app bus lead back to render(), so an action changes a store or a
 * flag and lets the redraw follow. Refresh and switch-off run asynchronously, each behind a busy
 * flag that blocks a second start and greys its buttons.
 */
#include "Preferences/Views/DiagnosticsSection.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "Diagnostics/ApplicationIdentifier.h"
#include "Diagnostics/DebugPin.h"
#include "Diagnostics/LocalDebugLogger.h"
#include "Foundation/ThenWhileAlive.h"
#include "Platform/AppBus.h"
#include "Platform/Pasteboard.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/SymbolImage.h"
#include "Preferences/DiagnosticsTexts.h"
#include "Preferences/RelaunchScript.h"
#include "Preferences/Views/DebugPushBlock.h"
#include "Foundation/Views/SetupStyle.h"
#include "Updates/ManifestFetcherV2.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

// Sizes both the fixed label and the pixmap drawn into it, so the two have to change together.
constexpr int kDiagStatusSymbolSide = 14;

// The name becomes the widget's object name, by which style sheets and findChild can reach it. The
// parent owns the button.
QPushButton *diagSmallButton(const QString &text, const QString &symbol, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setIcon(QIcon(SymbolImage::pixmap(symbol, QSize(12, 12), SetupStyle::secondaryText())));
    return button;
}

// A value on a rounded control-background plate, selectable.
QLabel *diagPlate(const QString &name, int pointSize, QFont::Weight weight, int padX, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    QFont font(u"monospace"_s);
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(pointSize);
    font.setWeight(weight);
    label->setFont(font);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setStyleSheet(u"QLabel { background: palette(button); border-radius: 6px; padding: 6px %1px; }"_s.arg(padX));
    return label;
}

// The switch has no default, so a compiler that warns about unhandled enumerators will point here
// when a tint is added. Secondary leaves the switch and shares the final return, which also covers
// a value outside the enum.
QColor diagTint(TargetingLook::Tint tint)
{
    switch (tint) {
    case TargetingLook::Tint::Green:
        return SetupStyle::green();
    case TargetingLook::Tint::Red:
        return SetupStyle::red();
    case TargetingLook::Tint::Orange:
        return SetupStyle::orange();
    case TargetingLook::Tint::Secondary:
        break;
    }
    return SetupStyle::secondaryText();
}

// Gives no list both when nothing has been fetched and when the manifest carries no target list. A
// list that is present but empty is passed on as an empty list, which is a different answer from
// none.
std::optional<QList<ManifestV2::DebugTargetEntry>> diagCurrentTargets(const ManifestFetcherV2 &fetcher)
{
    return fetcher.manifest() ? fetcher.manifest()->debugTargets : std::nullopt;
}

} // namespace

// The blocks have to exist before the closing render(), because it dereferences their labels and
// buttons without null checks. The connections come before that call too, so a change arriving
// later finds a complete section.
DiagnosticsSection::DiagnosticsSection(NotificationsPane::Stores stores, QWidget *parent)
    : QWidget(parent)
    , m_stores(stores)
    , m_pin(currentDebugPIN())
{
    setObjectName(u"diagnosticsSection"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(makeIdBlock());
    m_stateDivider = SetupStyle::divider(Qt::Horizontal, this);
    column->addWidget(m_stateDivider);
    m_consentCard = makeConsentCard();
    column->addWidget(m_consentCard);
    m_statusBlock = makeStatusBlock();
    column->addWidget(m_statusBlock);
    // The push block gets its own copy of the stores but no say over switching off: it emits
    // switchOffClicked, and the section does the work and hands the busy state back through
    // setDisabling().
    m_pushBlock = new DebugPushBlock(stores, this);
    connect(m_pushBlock, &DebugPushBlock::switchOffClicked, this, &DiagnosticsSection::switchOff);
    column->addWidget(m_pushBlock);

    // A PIN rotated anywhere (here, by a switch-off, from the popover) shows at once.
    AppBus::shared().observe(QString::fromLatin1(kDebugUploadPINDidRotate), this, [this](const BusNotification &) {
        // The notification's content is ignored and the PIN is read again from where it is kept.
        // render() draws m_pin and doesn't fetch it, so the member must be updated first.
        m_pin = currentDebugPIN();
        render();
    });
    // These signals share one slot because render() derives everything from current values.
    // Several arriving in a row, or in another order, end in the same picture.
    connect(m_stores.fetcher, &ManifestFetcherV2::manifestChanged, this, &DiagnosticsSection::render);
    connect(m_stores.fetcher, &ManifestFetcherBase::lastCheckedChanged, this, &DiagnosticsSection::render);
    connect(m_stores.fetcher, &ManifestFetcherBase::lastErrorChanged, this, &DiagnosticsSection::render);
    connect(m_stores.logger, &LocalDebugLogger::isActiveChanged, this, &DiagnosticsSection::render);
    connect(m_stores.logger, &LocalDebugLogger::pendingConsentChanged, this, &DiagnosticsSection::render);
    render();
}

// Fills m_id, m_pinLabel and the three buttons beside them. Both plates stay empty until render()
// sets their text.
QWidget *DiagnosticsSection::makeIdBlock()
{
    auto *block = new QWidget(this);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(SetupStyle::label(u"Application ID"_s, TextStyle::Headline, block));
    column->addWidget(SetupStyle::secondaryLabel(
        u"A unique identifier for this Velmora install. Share both the Application ID AND the PIN below with support when they ask for logs — they need both halves to enable uploads from your install."_s,
        TextStyle::Caption,
        block,
        true));

    auto *idRow = new QHBoxLayout;
    idRow->setSpacing(8);
    m_id = diagPlate(u"applicationID"_s, 12, QFont::Normal, 8, block);
    m_copyID = diagSmallButton(u"Copy"_s, u"doc.on.doc"_s, u"copyApplicationID"_s, block);
    m_copyID->setToolTip(u"Copy the Application ID to the clipboard."_s);
    // Asks for the ID at the moment of the click, so the copy doesn't depend on what the label
    // holds.
    connect(m_copyID, &QPushButton::clicked, this, [] { Pasteboard::setString(applicationID()); });
    idRow->addWidget(m_id);
    idRow->addWidget(m_copyID);
    idRow->addStretch(1);
    column->addLayout(idRow);

    auto *pinRow = new QHBoxLayout;
    pinRow->setSpacing(8);
    m_pinLabel = diagPlate(u"pin"_s, 16, QFont::Medium, 10, block);
    m_copyPIN = diagSmallButton(u"Copy PIN"_s, u"doc.on.doc"_s, u"copyPIN"_s, block);
    // Copies the PIN as stored, not the label's text, which has gone through pinDisplayText() for
    // reading.
    connect(m_copyPIN, &QPushButton::clicked, this, [this] { Pasteboard::setString(m_pin); });
    m_rotate = diagSmallButton(u"Rotate"_s, u"arrow.triangle.2.circlepath"_s, u"rotatePIN"_s, block);
    m_rotate->setToolTip(
        u"Generate a new PIN and invalidate the current one. Use this if you suspect your PIN has been shared with the wrong person."_s);
    // The button goes through a confirmation first. rotatePIN() itself is public and rotates
    // without asking.
    connect(m_rotate, &QPushButton::clicked, this, &DiagnosticsSection::showRotateAlert);
    pinRow->addWidget(m_pinLabel);
    pinRow->addWidget(m_copyPIN);
    pinRow->addWidget(m_rotate);
    pinRow->addStretch(1);
    column->addLayout(pinRow);
    column->addWidget(SetupStyle::secondaryLabel(
        u"PIN — the second half of the pair. Anyone with BOTH your Application ID and this PIN can push debug logs from your install. Rotate it if you ever need to revoke that ability."_s,
        TextStyle::Caption2,
        block,
        true));
    return block;
}

// Creates the block shown while this install isn't targeted. Its title, sentence, manifest line,
// error and note are made empty here and filled by render().
QWidget *DiagnosticsSection::makeStatusBlock()
{
    auto *block = new QWidget(this);
    block->setObjectName(u"statusBlock"_s);
    auto *column = new QVBoxLayout(block);
    column->setContentsMargins(0, 4, 0, 0);
    column->setSpacing(8);
    // The divider belongs to this block and so hides with it. The section's own m_stateDivider
    // serves the other two states.
    column->addWidget(SetupStyle::divider(Qt::Horizontal, block));

    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(8);
    m_statusSymbol = new QLabel(block);
    m_statusSymbol->setObjectName(u"statusSymbol"_s);
    m_statusSymbol->setFixedSize(kDiagStatusSymbolSide, kDiagStatusSymbolSide);
    statusRow->addWidget(m_statusSymbol, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_statusTitle = SetupStyle::label(QString(), TextStyle::Callout, QFont::DemiBold, block);
    m_statusTitle->setObjectName(u"statusTitle"_s);
    m_statusSentence = SetupStyle::label(QString(), TextStyle::Caption, block, true);
    m_statusSentence->setObjectName(u"statusSentence"_s);
    m_manifestLine = SetupStyle::secondaryLabel(QString(), TextStyle::Caption2, block);
    m_manifestLine->setObjectName(u"manifestLine"_s);
    texts->addWidget(m_statusTitle);
    texts->addWidget(m_statusSentence);
    texts->addWidget(m_manifestLine);
    statusRow->addLayout(texts, 1);
    column->addLayout(statusRow);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    m_refresh = diagSmallButton(u"Refresh manifest"_s, u"arrow.clockwise"_s, u"refreshManifest"_s, block);
    m_refresh->setToolTip(
        u"Force a fresh manifest fetch from the server instead of waiting for the next 24-hour refresh."_s);
    connect(m_refresh, &QPushButton::clicked, this, &DiagnosticsSection::refreshManifest);
    m_restart =
        diagSmallButton(u"Restart application"_s, u"arrow.triangle.2.circlepath"_s, u"restartApplication"_s, block);
    m_restart->setToolTip(
        u"Quit and re-open Velmora. The new process fetches a fresh manifest at launch — use this if Refresh manifest doesn't change the outcome."_s);
    connect(m_restart, &QPushButton::clicked, this, &DiagnosticsSection::showRestartAlert);
    m_lastError = SetupStyle::label(QString(), TextStyle::Caption2, block, true);
    m_lastError->setObjectName(u"lastError"_s);
    QPalette palette = m_lastError->palette();
    palette.setColor(QPalette::WindowText, SetupStyle::red());
    m_lastError->setPalette(palette);
    // Caps the error at two lines of its own font, so a long message can't stretch the button row.
    // With a line spacing of 13 pixels the limit is 26. The label's font has to be set before
    // this, since its metrics are read only once.
    m_lastError->setMaximumHeight(m_lastError->fontMetrics().lineSpacing() * 2);
    buttons->addWidget(m_refresh);
    buttons->addWidget(m_restart);
    buttons->addWidget(m_lastError, 1);
    // The buttons keep their size while no error shows beside them.
    buttons->addStretch(1);
    column->addLayout(buttons);
    m_refreshNoteLabel = SetupStyle::secondaryLabel(QString(), TextStyle::Caption2, block, true);
    m_refreshNoteLabel->setObjectName(u"refreshNote"_s);
    column->addWidget(m_refreshNoteLabel);
    return block;
}

// Creates the card shown while the install is targeted but consent is still pending. Its two
// buttons are the ways out: accept the consent, or switch the mode off.
QWidget *DiagnosticsSection::makeConsentCard()
{
    auto *card = new QFrame(this);
    card->setObjectName(u"consentCard"_s);
    // The selector names the card because QLabel derives from QFrame: a plain QFrame rule would
    // draw the border and background around the labels inside as well. It must match the object
    // name set above. Alpha counts to 255 here, so 20 is about 8 percent and 89 about 35.
    card->setStyleSheet(
        u"QFrame#consentCard { background: rgba(255,149,0,20); border: 1px solid rgba(255,149,0,89); border-radius: 10px; }"_s);
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    auto *head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(SetupStyle::symbol(u"questionmark.bubble.fill"_s, 18, SetupStyle::orange(), card), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(SetupStyle::label(u"Log Push mode is ready to turn ON"_s, TextStyle::Headline, card));
    titles->addWidget(SetupStyle::secondaryLabel(
        u"Support has enabled debug uploads for this install. Before Velmora starts recording, please confirm you understand what that means."_s,
        TextStyle::Caption,
        card,
        true));
    head->addLayout(titles, 1);
    column->addLayout(head);

    // The texts are pointers to string literals, which live as long as the program. They are
    // turned into QString in the loop below.
    struct Row {
        const char16_t *symbol;
        QColor colour;
        const char16_t *title;
        const char16_t *detail;
    };
    const Row rows[] = {
        { u"record.circle.fill",
            SetupStyle::orange(),
            u"Verbose local capture",
            u"A diagnostic snapshot is written every 5 minutes to ~/.velmora/debug-capture/." },
        { u"lock.shield.fill",
            SetupStyle::green(),
            u"Nothing leaves your Mac automatically",
            u"Files are only uploaded when you click Push debug logs in this pane." },
        { u"doc.text.fill",
            SetupStyle::accent(),
            u"What's in the bundle",
            u"Daemon logs, chart history, system info, paths Velmora touched. Encrypted credentials are excluded." },
        { u"stop.circle.fill",
            SetupStyle::red(),
            u"Switch OFF anytime",
            u"From the popover banner or via the Switch OFF button in this pane." },
    };
    auto *explained = new QVBoxLayout;
    // The indent equals the head symbol's size of 18 plus the head row's spacing of 10, which
    // brings the rows in under the titles.
    explained->setContentsMargins(28, 0, 0, 0);
    explained->setSpacing(6);
    for (const Row &row : rows) {
        auto *line = new QHBoxLayout;
        line->setSpacing(8);
        QLabel *symbol = SetupStyle::symbol(QString::fromUtf16(row.symbol), 12, row.colour, card);
        // Symbols differ in width, so each gets the same 16-pixel column and the texts beside them
        // start at one edge.
        symbol->setFixedWidth(16);
        symbol->setAlignment(Qt::AlignCenter);
        line->addWidget(symbol, 0, Qt::AlignTop);
        auto *words = new QVBoxLayout;
        words->setSpacing(1);
        words->addWidget(SetupStyle::label(QString::fromUtf16(row.title), TextStyle::Caption, QFont::DemiBold, card));
        words->addWidget(SetupStyle::secondaryLabel(QString::fromUtf16(row.detail), TextStyle::Caption2, card, true));
        line->addLayout(words, 1);
        explained->addLayout(line);
    }
    column->addLayout(explained);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 4, 0, 0);
    buttons->setSpacing(10);
    m_disable = new QPushButton(u"Disable Log Push mode"_s, card);
    m_disable->setObjectName(u"disableLogPush"_s);
    // Runs the same switchOff() as the push block's button, so both share one busy flag.
    connect(m_disable, &QPushButton::clicked, this, &DiagnosticsSection::switchOff);
    m_continue = SetupStyle::prominentButton(u"Continue with Log Push mode"_s, card);
    m_continue->setObjectName(u"continueLogPush"_s);
    m_continue->setIcon(QIcon(SymbolImage::pixmap(u"checkmark.circle.fill"_s, QSize(12, 12), Qt::white)));
    // Nothing is redrawn here. The card goes away when a logger signal brings render() round again
    // and pendingConsent() has become false.
    connect(m_continue, &QPushButton::clicked, this, [this] { m_stores.logger->acceptConsent(); });
    buttons->addWidget(m_disable);
    buttons->addWidget(m_continue);
    buttons->addStretch(1);
    column->addLayout(buttons);
    return card;
}

void DiagnosticsSection::showRotateAlert()
{
    showAlert(
        { QMessageBox::Warning,
            u"rotateAlert"_s,
            u"Rotate Application PIN?"_s,
            u"Your current PIN will stop working immediately. You will need to share the new PIN with support before any further debug uploads will succeed. Rotate when you suspect the current PIN has been shared in error or with the wrong person."_s,
            u"Rotate PIN"_s },
        [this] { rotatePIN(); });
}

void DiagnosticsSection::showRestartAlert()
{
    showAlert(
        { QMessageBox::Information,
            u"restartAlert"_s,
            u"Restart Velmora?"_s,
            u"The app will quit and re-open. Any unsaved work in other windows will be lost. On launch it will fetch a fresh manifest and re-evaluate whether debug uploads are enabled for this install."_s,
            u"Restart"_s },
        [] { relaunchApplication(); });
}

// Opens one confirmation at a time: while an alert is up, further requests are dropped, so a
// rotate and a restart question can't overlap. The call returns at once, and onConfirm runs later
// from the finished handler. Everything the handler needs is captured by value, as the text
// argument is gone by then.
void DiagnosticsSection::showAlert(const AlertText &text, std::function<void()> onConfirm)
{
    if (m_alert)
        return;
    // The title serves as window title and main text alike. No standard buttons are requested
    // because both are added below with their own labels, roles and object names.
    m_alert = new QMessageBox(text.icon, text.title, text.title, QMessageBox::NoButton, this);
    m_alert->setObjectName(text.name);
    m_alert->setInformativeText(text.message);
    QPushButton *confirm = m_alert->addButton(text.confirm, QMessageBox::AcceptRole);
    confirm->setObjectName(text.name + u".confirm"_s);
    m_alert->addButton(u"Cancel"_s, QMessageBox::RejectRole)->setObjectName(text.name + u".cancel"_s);
    // The handler needs its own pointer, since it clears m_alert before it is done with the box.
    QMessageBox *alert = m_alert;
    connect(alert, &QMessageBox::finished, this, [this, alert, confirm, onConfirm = std::move(onConfirm)] {
        // Compares button pointers instead of the result code. Closing the box without choosing
        // the confirm button gives another button or none, and both count as a refusal.
        const bool confirmed = alert->clickedButton() == confirm;
        // Cleared before onConfirm runs, so the action could open another alert without meeting
        // the guard at the top.
        m_alert = nullptr;
        // The box is still emitting finished at this point, so deleting it directly would pull it
        // away from under its own signal. Deletion waits for the event loop.
        alert->deleteLater();
        // Only the first button acts; Cancel and dismissal change nothing.
        if (confirmed)
            onConfirm();
    });
    // Shows the box modal to its window without a nested event loop, which is why the answer
    // arrives through a signal and not as a return value.
    m_alert->open();
}

// The order matters: the new PIN comes first, then the stored consent is removed, and only then
// are the targets applied, so the logger judges them with no consent key left in the defaults.
// Without a manifest it is given no list. The final render() shows the new PIN whether or not the
// logger signals a change.
void DiagnosticsSection::rotatePIN()
{
    m_pin = rotateDebugPIN();
    UserDefaults::shared().remove(QString::fromLatin1(LocalDebugLogger::kConsentDefaultsKey));
    m_stores.logger->applyTargets(diagCurrentTargets(*m_stores.fetcher));
    render();
}

// Sets the busy flag and clears the previous note before the fetch starts, so an old verdict
// doesn't stand beside "Refreshing…". A call during a running refresh returns without touching
// anything.
void DiagnosticsSection::refreshManifest()
{
    if (m_isRefreshingManifest)
        return;
    m_isRefreshingManifest = true;
    m_refreshNote.reset();
    render();
    // The handler uses this section's members, so it is tied to the section's lifetime. It
    // receives no result, so it takes the same path however the fetch went; render() reads a
    // failure from the fetcher's lastError().
    thenWhileAlive(m_stores.fetcher->fetch(), this, [this] {
        m_stores.logger->applyTargets(diagCurrentTargets(*m_stores.fetcher));
        m_isRefreshingManifest = false;
        // Worked out after the targets are applied, so the note describes the situation following
        // this fetch. The busy flag is already down, and the render() below enables the button
        // again.
        m_refreshNote = DebugLogUploader::debugTargetingMessage(m_stores.services());
        render();
    });
}

// Serves the card's button and the push block's alike. The flag goes up and is drawn before the
// request starts, so both show the work in progress, and a second click returns early.
void DiagnosticsSection::switchOff()
{
    if (m_isDisablingLogPush)
        return;
    m_isDisablingLogPush = true;
    render();
    // The outcome passed in is ignored. The render() that follows reads the stores again, so the
    // section shows the state they really hold.
    thenWhileAlive(DebugLogUploader::disable(m_stores.services()), this, [this](bool) {
        m_isDisablingLogPush = false;
        render();
    });
}

// Redraws the whole section from the stores and the members, and may be called as often as needed.
// It starts no work and changes no store.
void DiagnosticsSection::render()
{
    m_id->setText(applicationID());
    m_pinLabel->setText(pinDisplayText(m_pin));

    const DebugTargetingStatus status = DebugLogUploader::debugTargetingStatus(m_stores.services());
    const bool targeted = status.kind == DebugTargetingStatus::Kind::Targeted;
    // Targeting is checked first, so pending consent counts for nothing on an untargeted install.
    // Targeted with consent pending gives ReadyToTurnOn; targeted with none pending gives
    // LogPushTargeted.
    m_state = !targeted                     ? State::NotTargeted
        : m_stores.logger->pendingConsent() ? State::ReadyToTurnOn
                                            : State::LogPushTargeted;
    // Exactly one of card, status block and push block is visible for a given state. This divider
    // joins the card and the push block, as the status block brings its own.
    m_stateDivider->setVisible(m_state != State::NotTargeted);
    m_consentCard->setVisible(m_state == State::ReadyToTurnOn);
    m_statusBlock->setVisible(m_state != State::LogPushTargeted);
    m_pushBlock->setVisible(m_state == State::LogPushTargeted);

    const TargetingLook look = targetingLook(status.kind);
    // Kept beside the picture because a symbol's name can't be read back from a pixmap.
    m_statusSymbolName = look.symbol;
    m_statusSymbol->setPixmap(SymbolImage::pixmap(
        look.symbol, QSize(kDiagStatusSymbolSide, kDiagStatusSymbolSide), diagTint(look.tint), devicePixelRatioF()));
    m_statusTitle->setText(look.title);
    m_statusSentence->setText(status.message());
    const std::optional<QDateTime> checked = m_stores.fetcher->lastChecked();
    m_manifestLine->setText(
        checked ? u"Last manifest check: "_s + relativeAgeText(*checked) : u"Manifest has not been fetched yet."_s);
    const std::optional<QString> error = m_stores.fetcher->lastError();
    m_lastError->setText(error.value_or(QString()));
    // An error that is present but empty hides the label just as a missing one does.
    m_lastError->setVisible(error && !error->isEmpty());
    m_refresh->setEnabled(!m_isRefreshingManifest);
    m_refresh->setText(m_isRefreshingManifest ? u"Refreshing…"_s : u"Refresh manifest"_s);
    m_refreshNoteLabel->setText(m_refreshNote.value_or(QString()));
    // Depends on whether a note exists, not on its text, so the label is hidden from the start of
    // a refresh until its result is in.
    m_refreshNoteLabel->setVisible(m_refreshNote.has_value());

    m_disable->setEnabled(!m_isDisablingLogPush);
    m_continue->setEnabled(!m_isDisablingLogPush);
    m_disable->setText(m_isDisablingLogPush ? u"Disabling…"_s : u"Disable Log Push mode"_s);
    // The flag has to reach the push block before its render(), or it would draw the previous
    // state. Both calls are made even while the block is hidden, so it is current when it appears.
    m_pushBlock->setDisabling(m_isDisablingLogPush);
    m_pushBlock->render();
}

// The state as of the last render(). A store change shows here once its signal has caused a
// redraw.
DiagnosticsSection::State DiagnosticsSection::state() const
{
    return m_state;
}
QString DiagnosticsSection::pin() const
{
    return m_pin;
}
bool DiagnosticsSection::isRefreshingManifest() const
{
    return m_isRefreshingManifest;
}
bool DiagnosticsSection::isDisablingLogPush() const
{
    return m_isDisablingLogPush;
}
// Refers to the member itself, so the value changes under the caller: it empties when a refresh
// starts and fills when it ends.
const std::optional<QString> &DiagnosticsSection::refreshNote() const
{
    return m_refreshNote;
}
// The widgets returned by this accessor and those below, up to pushBlock(), are made in the
// constructor and belong to the section's widget tree. They aren't null, but may be hidden in the
// current state.
QLabel *DiagnosticsSection::applicationIDLabel() const
{
    return m_id;
}
QLabel *DiagnosticsSection::pinLabel() const
{
    return m_pinLabel;
}
QPushButton *DiagnosticsSection::copyIDButton() const
{
    return m_copyID;
}
QPushButton *DiagnosticsSection::copyPINButton() const
{
    return m_copyPIN;
}
QPushButton *DiagnosticsSection::rotateButton() const
{
    return m_rotate;
}
QWidget *DiagnosticsSection::statusBlock() const
{
    return m_statusBlock;
}
QLabel *DiagnosticsSection::statusTitle() const
{
    return m_statusTitle;
}
QLabel *DiagnosticsSection::statusSentence() const
{
    return m_statusSentence;
}
QLabel *DiagnosticsSection::manifestLine() const
{
    return m_manifestLine;
}
QLabel *DiagnosticsSection::statusSymbol() const
{
    return m_statusSymbol;
}
QString DiagnosticsSection::statusSymbolName() const
{
    return m_statusSymbolName;
}
QLabel *DiagnosticsSection::lastErrorLabel() const
{
    return m_lastError;
}
QLabel *DiagnosticsSection::refreshNoteLabel() const
{
    return m_refreshNoteLabel;
}
QPushButton *DiagnosticsSection::refreshButton() const
{
    return m_refresh;
}
QPushButton *DiagnosticsSection::restartButton() const
{
    return m_restart;
}
QWidget *DiagnosticsSection::consentCard() const
{
    return m_consentCard;
}
QPushButton *DiagnosticsSection::continueButton() const
{
    return m_continue;
}
QPushButton *DiagnosticsSection::disableButton() const
{
    return m_disable;
}
DebugPushBlock *DiagnosticsSection::pushBlock() const
{
    return m_pushBlock;
}
// Null again as soon as the alert has finished, even though the box itself is deleted a little
// later.
QMessageBox *DiagnosticsSection::alert() const
{
    return m_alert;
}
