/*
 * Builds the New Transfer dialog and keeps it in step with one NewTransferForm, which holds the
 * state. Input handlers write a value into the form and then call edited(); the form's changed
 * signal runs render(), which copies the mode, both locations, the error and the linking state
 * back into the widgets. The build methods run once from the constructor and fill the member
 * pointers, so they must all finish before render() first uses them. A second signal,
 * browsingRemoteChanged, opens the folder browser, whose choice goes back into the form. Start
 * Transfer hands the job over through the form and then closes the dialog.
 */
#include "Transfers/Views/NewTransferSheet.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "Cloud/RemoteManager.h"
#include "Cloud/Views/RemoteFolderBrowser.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Views/MonospacedFont.h"
#include "Platform/Views/SymbolImage.h"
#include "Ruzoda/RuzodaManager.h"
#include "Transfers/JobTexts.h"
#include "Transfers/SyncManager.h"
#include "Transfers/Views/ConnectingOverlay.h"
#include "Transfers/Views/LocationPicker.h"
#include "Transfers/Views/ScheduleSection.h"
#include "Transfers/Views/TransferStyle.h"

using namespace Qt::StringLiterals;

namespace
{

QString sheetSecondary(const QWidget *widget)
{
    return u"color: %1"_s.arg(InspectorPalette::css(InspectorPalette::secondary(widget)));
}

// The font and colour come from the parent, so the parent passed in decides the look as well as
// the ownership of the label.
QLabel *sheetCaption(const QString &text, QWidget *parent)
{
    QLabel *label = TransferStyle::plainLabel(text, parent);
    label->setFont(TransferStyle::caption(parent));
    label->setStyleSheet(sheetSecondary(parent));
    return label;
}

QFrame *sheetBox(const QString &name, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(name);
    // The selector names this one frame. QLabel derives from QFrame, so a bare "QFrame" rule would
    // also paint the background and rounded corners on the labels inside the box. For the same
    // reason the name must be usable as a style sheet identifier.
    box->setStyleSheet(u"QFrame#%1 { background: %2; border-radius: 8px; }"_s.arg(
        name, parent->palette().color(QPalette::Base).name()));
    return box;
}

} // namespace

NewTransferSheet::NewTransferSheet(QWidget *parent)
    : NewTransferSheet(SyncManager::shared(), RemoteManager::shared(), RuzodaManager::shared(), parent)
{
}

// The form is created in the initializer list because the build methods below already read it and
// pass it to the pickers and the schedule section. Being a child of the dialog, it is deleted
// along with it.
NewTransferSheet::NewTransferSheet(SyncManager &sync, RemoteManager &remotes, RuzodaManager &ruzoda, QWidget *parent)
    : QDialog(parent)
    , m_form(new NewTransferForm(sync, remotes, ruzoda, this))
    , m_remotes(remotes)
{
    setObjectName(u"newTransferSheet"_s);
    setWindowTitle(u"New Transfer"_s);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    column->addWidget(InspectorPalette::separatorLine(this));
    auto *scroll = new QScrollArea(this);
    // Lets the form take the width of the viewport, so the wrapped notes reflow instead of forcing
    // a horizontal scroll.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A bar that is there from the start keeps the viewport width from changing when the advanced
    // options open and the form grows taller than the dialog.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setWidget(buildForm());
    column->addWidget(scroll, 1);
    column->addWidget(InspectorPalette::separatorLine(this));
    column->addWidget(buildFooter());
    // Made after the other children and kept out of the column layout, so it stacks above them
    // instead of taking a row of its own. It must exist before the first render(), which asks
    // whether it is hidden.
    m_overlay = new ConnectingOverlay(this);
    connect(m_form, &NewTransferForm::changed, this, &NewTransferSheet::render);
    connect(m_form, &NewTransferForm::browsingRemoteChanged, this, &NewTransferSheet::openBrowser);
    // The connection above reports only later changes, so the starting state of the form has to be
    // drawn once by hand.
    render();
}

NewTransferForm &NewTransferSheet::form() const
{
    return *m_form;
}

QLineEdit *NewTransferSheet::sourceField() const
{
    return m_source;
}

QLineEdit *NewTransferSheet::destinationField() const
{
    return m_destination;
}

// QMap::value() gives null for a field without a picker and, unlike operator[], adds no entry to
// the map.
LocationPicker *NewTransferSheet::picker(NewTransferForm::BrowseField field) const
{
    return m_pickers.value(field);
}

QPushButton *NewTransferSheet::startButton() const
{
    return m_start;
}

QToolButton *NewTransferSheet::advancedToggle() const
{
    return m_advancedToggle;
}

QWidget *NewTransferSheet::advancedOptions() const
{
    return m_advanced;
}

QCheckBox *NewTransferSheet::resyncToggle() const
{
    return m_resync;
}

QSpinBox *NewTransferSheet::transfersStepper() const
{
    return m_transfers;
}

ScheduleSection *NewTransferSheet::schedule() const
{
    return m_schedule;
}

// Gives null while no error is shown. It asks isHidden() instead of isVisible() because the latter
// is false for every child until the dialog itself is on screen, whereas isHidden() reflects what
// render() last set.
QLabel *NewTransferSheet::errorLine() const
{
    return m_errorRow->isHidden() ? nullptr : m_error;
}

ConnectingOverlay *NewTransferSheet::overlay() const
{
    return m_overlay;
}

RemoteFolderBrowser *NewTransferSheet::browser() const
{
    return m_browser;
}

// Asks for fresh remotes whenever the dialog is shown, not when it is built, so a dialog
// constructed early or shown again does not rely on an old list.
void NewTransferSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    m_remotes.refresh();
}

QWidget *NewTransferSheet::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(10);
    row->addWidget(InspectorPalette::symbolLabel(u"plus.circle.fill"_s, 22, InspectorPalette::accent(this), header));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    QLabel *title = TransferStyle::plainLabel(u"New Transfer"_s, header);
    title->setFont(TransferStyle::headline(this));
    titles->addWidget(title);
    titles->addWidget(sheetCaption(u"Copy, move, or sync files between local folders and cloud accounts"_s, header));
    row->addLayout(titles);
    row->addStretch(1);
    auto *cancel = new QPushButton(u"Cancel"_s, header);
    cancel->setObjectName(u"headerCancel"_s);
    // Push buttons in a QDialog are auto-default unless told otherwise, and a focused one takes
    // over the Return key. Turning this off leaves Return to Start Transfer; the mode buttons and
    // the footer's Cancel do the same.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    return header;
}

// Lays out the scrolling part from top to bottom: operation, source, destination, error line,
// schedule, advanced options. The trailing stretch takes up spare height so that the sections stay
// packed at the top.
QWidget *NewTransferSheet::buildForm()
{
    auto *form = new QWidget(this);
    auto *column = new QVBoxLayout(form);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(18);
    column->addWidget(buildOperation(form));
    column->addWidget(buildLocation(u"Source"_s, NewTransferForm::BrowseField::Source,
        u"/Volumes/NVMe/Photos  or  drive-personal:Photos"_s, form));
    column->addWidget(
        buildLocation(u"Destination"_s, NewTransferForm::BrowseField::Destination, u"drive-work:Backup/Photos"_s, form));

    // The symbol and the text share one row widget, so render() can show or hide both with a
    // single call and no gap is left when there is no error.
    m_errorRow = new QWidget(form);
    auto *errorRow = new QHBoxLayout(m_errorRow);
    errorRow->setContentsMargins(0, 0, 0, 0);
    errorRow->setSpacing(6);
    errorRow->addWidget(
        InspectorPalette::symbolLabel(u"exclamationmark.triangle.fill"_s, 12, InspectorPalette::orange(), m_errorRow), 0,
        Qt::AlignTop);
    m_error = TransferStyle::plainLabel({}, m_errorRow);
    m_error->setObjectName(u"errorLine"_s);
    m_error->setWordWrap(true);
    m_error->setFont(TransferStyle::caption(this));
    m_error->setStyleSheet(u"color: %1"_s.arg(InspectorPalette::orange().name()));
    errorRow->addWidget(m_error, 1);
    column->addWidget(m_errorRow);

    QFrame *scheduleBox = sheetBox(u"scheduleBox"_s, form);
    auto *scheduleColumn = new QVBoxLayout(scheduleBox);
    scheduleColumn->setContentsMargins(10, 10, 10, 10);
    m_schedule = new ScheduleSection(*m_form, scheduleBox);
    scheduleColumn->addWidget(m_schedule);
    column->addWidget(scheduleBox);
    column->addWidget(buildAdvanced(form));
    column->addStretch(1);
    return form;
}

// Makes one button per job mode, with its own layout of symbol, title, description and check mark.
// The buttons are not checkable: a click only changes the form, and render() draws the selection
// by comparing each key in m_modes with the form's mode.
QWidget *NewTransferSheet::buildOperation(QWidget *parent)
{
    auto *section = new QWidget(parent);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(sheetCaption(u"Operation"_s, section));
    auto *rows = new QVBoxLayout;
    rows->setSpacing(6);
    for (const JobMode mode : allJobModes()) {
        auto *button = new QPushButton(section);
        button->setObjectName(u"mode."_s + rawValue(mode));
        button->setAutoDefault(false);
        button->setFlat(true);
        auto *row = new QHBoxLayout(button);
        row->setContentsMargins(10, 10, 10, 10);
        row->setSpacing(10);
        auto *symbol = new QLabel(button);
        // render() finds this label and the "check" label by these names and uses the result
        // without a null test, so a name changed here must be changed there too.
        symbol->setObjectName(u"symbol"_s);
        symbol->setFixedWidth(22);
        symbol->setAlignment(Qt::AlignCenter);
        row->addWidget(symbol);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        QLabel *title = TransferStyle::plainLabel(JobTexts::modeLabel(mode), button);
        title->setFont(TransferStyle::sized(13, QFont::Medium));
        texts->addWidget(title);
        QLabel *description = TransferStyle::plainLabel(NewTransferForm::modeDescription(mode), button);
        description->setFont(TransferStyle::sized(10));
        description->setStyleSheet(sheetSecondary(this));
        description->setWordWrap(true);
        texts->addWidget(description);
        row->addLayout(texts, 1);
        auto *check = new QLabel(button);
        check->setObjectName(u"check"_s);
        check->setPixmap(SymbolImage::pixmap(u"checkmark.circle.fill"_s, QSize(16, 16), InspectorPalette::accent(this)));
        row->addWidget(check);
        // QPushButton works out its size from its own text and icon, which are empty here, and
        // ignores a layout placed inside it. The height is therefore taken from the row, and only
        // after all its content is in: with texts 30 pixels tall, the margins make it 10 + 30 + 10
        // = 50.
        button->setMinimumHeight(row->sizeHint().height());
        connect(button, &QPushButton::clicked, this, [this, mode] {
            m_form->mode = mode;
            m_form->edited();
        });
        rows->addWidget(button);
        m_modes[mode] = button;
    }
    column->addLayout(rows);
    return section;
}

// Builds the caption, text field and picker for one end of the transfer. The field argument
// decides which form value the typing goes to, which key the picker is stored under, and whether
// the edit becomes m_source or m_destination, so the method has to run once for each end before
// render() touches either pointer.
QWidget *NewTransferSheet::buildLocation(
    const QString &title, NewTransferForm::BrowseField field, const QString &placeholder, QWidget *parent)
{
    auto *section = new QWidget(parent);
    auto *column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(sheetCaption(title, section));
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    auto *edit = new QLineEdit(section);
    // The object name follows from the visible title: "Source" gives "sourceField" and
    // "Destination" gives "destinationField". Rewording a title therefore renames its widget.
    edit->setObjectName(title.toLower() + u"Field"_s);
    edit->setPlaceholderText(placeholder);
    QFont mono = monospacedFont();
    mono.setPointSizeF(TransferStyle::callout(this).pointSizeF());
    edit->setFont(mono);
    // textEdited fires for the user's edits but not for setText(), so when render() puts a picked
    // location into the field it does not come back here as another edit.
    connect(edit, &QLineEdit::textEdited, this, [this, field](const QString &text) {
        m_form->field(field) = text;
        m_form->edited();
    });
    row->addWidget(edit, 1);
    auto *picker = new LocationPicker(*m_form, field, section);
    row->addWidget(picker);
    column->addLayout(row);
    m_pickers[field] = picker;
    (field == NewTransferForm::BrowseField::Source ? m_source : m_destination) = edit;
    return section;
}

// Builds the collapsible box. The bandwidth, parallel transfers and resync controls pass values
// one way, from widget to form; render() does not load them again, so code that sets those form
// values later must also update the widgets.
QWidget *NewTransferSheet::buildAdvanced(QWidget *parent)
{
    QFrame *box = sheetBox(u"advancedBox"_s, parent);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(0);
    m_advancedToggle = new QToolButton(box);
    m_advancedToggle->setObjectName(u"advancedToggle"_s);
    m_advancedToggle->setText(u"Advanced options"_s);
    m_advancedToggle->setCheckable(true);
    m_advancedToggle->setChecked(false);
    m_advancedToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_advancedToggle->setArrowType(Qt::RightArrow);
    m_advancedToggle->setAutoRaise(true);
    column->addWidget(m_advancedToggle);

    m_advanced = new QWidget(box);
    m_advanced->setObjectName(u"advancedOptions"_s);
    auto *options = new QVBoxLayout(m_advanced);
    options->setContentsMargins(0, 6, 0, 0);
    options->setSpacing(10);
    auto *bandwidthRow = new QHBoxLayout;
    QLabel *bandwidthLabel = TransferStyle::plainLabel(u"Bandwidth limit"_s, m_advanced);
    bandwidthLabel->setFixedWidth(130);
    bandwidthRow->addWidget(bandwidthLabel);
    m_bandwidth = new QLineEdit(m_advanced);
    m_bandwidth->setObjectName(u"bandwidthField"_s);
    m_bandwidth->setPlaceholderText(u"10M  (= 10 MB/s),  100k  (= 100 KB/s),  empty = unlimited"_s);
    // The text is stored just as typed, suffix included; nothing is parsed or checked here.
    connect(m_bandwidth, &QLineEdit::textEdited, this, [this](const QString &text) {
        m_form->bandwidthLimit = text;
        m_form->edited();
    });
    bandwidthRow->addWidget(m_bandwidth, 1);
    options->addLayout(bandwidthRow);
    auto *bandwidthNote = new QLabel(m_advanced);
    bandwidthNote->setTextFormat(Qt::RichText);
    bandwidthNote->setText(u"Suffixes are MB/s (megabytes-per-second, capital M) or KB/s (lowercase k). For example, "
                           "<code>10M</code> throttles to 10 MB/s — about 80 megabits/sec. Empty = no limit."_s);
    bandwidthNote->setWordWrap(true);
    bandwidthNote->setFont(TransferStyle::caption(this));
    bandwidthNote->setStyleSheet(sheetSecondary(this));
    options->addWidget(bandwidthNote);
    auto *transfersRow = new QHBoxLayout;
    QLabel *transfersLabel = TransferStyle::plainLabel(u"Parallel transfers"_s, m_advanced);
    transfersLabel->setFixedWidth(130);
    transfersRow->addWidget(transfersLabel);
    m_transfers = new QSpinBox(m_advanced);
    m_transfers->setObjectName(u"transfersStepper"_s);
    // The range is set before the value because a new QSpinBox spans 0 to 99 and clamps to
    // whatever range it has at the time. Both come before the connection, so filling in the
    // starting value does not count as an edit.
    m_transfers->setRange(1, 32);
    m_transfers->setValue(m_form->transfers);
    connect(m_transfers, &QSpinBox::valueChanged, this, [this](int value) {
        m_form->transfers = value;
        m_form->edited();
    });
    transfersRow->addWidget(m_transfers);
    transfersRow->addStretch(1);
    options->addLayout(transfersRow);
    QLabel *transfersNote = sheetCaption(u"rclone defaults to 4 parallel transfers; 8 is a good balance for fast drives. "
                                         "Drop to 1 if you want to be gentle on a slow connection."_s,
        m_advanced);
    transfersNote->setWordWrap(true);
    options->addWidget(transfersNote);

    // Groups the separator, checkbox and warning so that render() can show them for Bisync alone.
    // Hiding the block does not untick the checkbox.
    m_resyncBlock = new QWidget(m_advanced);
    auto *resync = new QVBoxLayout(m_resyncBlock);
    resync->setContentsMargins(0, 0, 0, 0);
    resync->setSpacing(2);
    resync->addSpacing(4);
    resync->addWidget(InspectorPalette::separatorLine(m_resyncBlock));
    resync->addSpacing(4);
    m_resync = new QCheckBox(u"First run for this pair (--resync)"_s, m_resyncBlock);
    m_resync->setObjectName(u"resyncToggle"_s);
    m_resync->setFont(TransferStyle::callout(this));
    connect(m_resync, &QCheckBox::toggled, this, [this](bool on) {
        m_form->resync = on;
        m_form->edited();
    });
    resync->addWidget(m_resync);
    auto *warning = new QLabel(m_resyncBlock);
    // Rich text is needed for the bold part of the warning; as plain text the tags would appear
    // literally.
    warning->setTextFormat(Qt::RichText);
    warning->setText(u"Required for the very first bisync run to establish a baseline. <b>Never check this on subsequent "
                     "runs for the same source/destination</b> — it would silently overwrite one side with the other."_s);
    warning->setWordWrap(true);
    warning->setFont(TransferStyle::caption(this));
    warning->setStyleSheet(u"color: %1"_s.arg(InspectorPalette::orange().name()));
    resync->addWidget(warning);
    options->addWidget(m_resyncBlock);
    // Starts collapsed to match the unchecked toggle. This has to be done by hand, since toggled
    // is emitted only when the checked state changes.
    m_advanced->hide();
    column->addWidget(m_advanced);
    // The arrow and the panel change in the same handler, so the toggle's checked state is the
    // single record of whether the section is open.
    connect(m_advancedToggle, &QToolButton::toggled, this, [this](bool open) {
        m_advancedToggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        m_advanced->setVisible(open);
    });
    return box;
}

QWidget *NewTransferSheet::buildFooter()
{
    auto *footer = new QWidget(this);
    auto *row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 16, 16, 16);
    m_dryRun = new QCheckBox(u"Dry run (preview only)"_s, footer);
    m_dryRun->setObjectName(u"dryRun"_s);
    m_dryRun->setFont(TransferStyle::caption(this));
    connect(m_dryRun, &QCheckBox::toggled, this, [this](bool on) {
        m_form->dryRun = on;
        m_form->edited();
    });
    row->addWidget(m_dryRun);
    row->addStretch(1);
    auto *cancel = new QPushButton(u"Cancel"_s, footer);
    cancel->setObjectName(u"footerCancel"_s);
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(cancel);
    m_start = TransferStyle::prominentButton(u"Start Transfer"_s, footer);
    m_start->setObjectName(u"startTransfer"_s);
    // Makes Return press this button. While render() has it disabled, Return does not start
    // anything.
    m_start->setDefault(true);
    connect(m_start, &QPushButton::clicked, this, [this] {
        // The enabled state dates from the last render(), so the form is asked again at the moment
        // of the click. If it refuses, the dialog stays open with its input intact.
        if (!m_form->canStart())
            return;
        // The job is handed over before accept() closes the dialog, while the form that describes
        // it is certain to be alive, even if the dialog is set to be deleted on closing.
        m_form->startTransfer();
        accept();
    });
    row->addWidget(m_start);
    return footer;
}

// Redraws the dialog from the form and writes nothing back to it. It runs on every changed signal,
// so each step must be repeatable without causing a new edit.
void NewTransferSheet::render()
{
    const QColor accent = InspectorPalette::accent(this);
    const QColor secondary = InspectorPalette::secondary(this);
    for (auto it = m_modes.begin(); it != m_modes.end(); ++it) {
        const bool selected = it.key() == m_form->mode;
        QPushButton *row = it.value();
        row->findChild<QLabel *>(u"symbol"_s)
            ->setPixmap(SymbolImage::pixmap(JobTexts::modeSymbol(it.key()), QSize(18, 18), selected ? accent : secondary));
        row->findChild<QLabel *>(u"check"_s)->setVisible(selected);
        // The selected row gets a faint tint of the accent colour, while the others get the Base
        // colour and so match the boxes further down.
        row->setStyleSheet(u"QPushButton { background: %1; border-radius: 8px; border: none; text-align: left; }"_s.arg(
            selected ? InspectorPalette::css(InspectorPalette::faded(accent, 0.10)) : palette().color(QPalette::Base).name()));
    }
    // Calling setText() moves the cursor to the end and drops the undo history. Typing an "o" into
    // "Phtos" has already put "Photos" into the form, so the texts match and the cursor stays put;
    // a location chosen through a picker differs and is copied in. The destination works the same
    // way.
    if (m_source->text() != m_form->source)
        m_source->setText(m_form->source);
    if (m_destination->text() != m_form->destination)
        m_destination->setText(m_form->destination);
    m_resyncBlock->setVisible(m_form->mode == JobMode::Bisync);
    m_start->setEnabled(m_form->canStart());
    m_errorRow->setVisible(m_form->errorMessage().has_value());
    m_error->setText(m_form->errorMessage().value_or(QString()));
    const bool linking = m_form->linking();
    // The overlay is called while linking, or once more to dismiss it if it is still up; otherwise
    // it is left alone. Linking without a known device name passes an empty string, which is still
    // a value and so differs from the nullopt that means "not linking".
    if (linking || !m_overlay->isHidden())
        m_overlay->showFor(linking ? std::optional<QString>(m_form->connectingDeviceName().value_or(QString())) : std::nullopt);
}

// Opens the browser for the remote the form has selected. The signal carries no value, so the form
// is queried here; nothing happens if no remote is set or a browser still exists, which keeps it
// to one browser at a time.
void NewTransferSheet::openBrowser()
{
    const std::optional<Remote> &remote = m_form->browsingRemote();
    if (!remote || m_browser)
        return;
    // The callbacks hold a guarded pointer because the form and the browser are both children of
    // this dialog and are torn down with it. Once the form is gone, the callbacks do nothing.
    QPointer<NewTransferForm> form(m_form);
    m_browser = new RemoteFolderBrowser(
        *remote,
        [form](const QString &location) {
            if (form)
                form->pickBrowsed(location);
        },
        this);
    // The browser deletes itself after closing, and m_browser, being a QPointer, then becomes null
    // by itself. That is what lets openBrowser() create the next one.
    m_browser->setAttribute(Qt::WA_DeleteOnClose);
    // Blocks input to this dialog while the browser is open. show() returns at once, so the result
    // arrives through the callbacks and not as a return value.
    m_browser->setWindowModality(Qt::WindowModal);
    // finished is emitted whether the browser is accepted or rejected, so the form learns of the
    // closing in both cases.
    connect(m_browser, &QDialog::finished, this, [form] {
        if (form)
            form->closeBrowser();
    });
    m_browser->show();
}
