/*
 * Builds the wizard page that lists external drives as clickable cards and keeps it in step with
 * the wizard model. A scan runs in the background, started by the first show, by the Rescan button
 * or by a mount change while the page is visible, and its answer replaces m_drives. refresh() then
 * picks the page of the list area, rebuilds the cards and fills the result row. A click on a card
 * stores the choice in the model and has the installer prepare the drive; the outcome goes back
 * into the model, whose changed signal leads to refresh() again.
 */
#include "Setup/Views/DriveStep.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Platform/MountWatcher.h"
#include "Platform/Views/SymbolImage.h"
#include "Service/Installer.h"
#include "Setup/DriveRecord.h"
#include "Setup/DriveScan.h"
#include "Foundation/Views/SetupStyle.h"

using namespace Qt::StringLiterals;
using SetupStyle::TextStyle;

namespace
{

// The values are the page indexes inside m_listArea. The constructor inserts the pages in this
// order and refresh() passes the values to setCurrentIndex(), so a new page needs its place in
// both.
enum ListPage { Scanning = 0, Cards = 1, Empty = 2 };

constexpr int kCardSymbolSide = 22;
constexpr int kCardSymbolBox = 32;
constexpr int kResultSymbolSide = 12;

// A range from 0 to 0 puts QProgressBar into its busy state: it moves without claiming a
// percentage, as neither a scan nor a preparation reports progress to this page.
QProgressBar *spinner(QWidget *parent, int width)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(width, 6);
    return bar;
}

} // namespace

// Creates the widgets before it connects the model and calls refresh(), which uses m_skip,
// m_listArea, m_cardsLayout and m_resultRow without checking them. No scan starts here: m_scanning
// begins as true, so the page shows the scanning view until its first show starts one.
DriveStep::DriveStep(WizardModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    setObjectName(u"DriveStep"_s);
    QVBoxLayout *column = SetupStyle::pageColumn(this);
    column->setSpacing(14);
    column->setAlignment(Qt::Alignment());

    QLabel *title = SetupStyle::label(u"Pick your external drive"_s, TextStyle::Title2, QFont::Medium, this);
    title->setObjectName(u"heading"_s);
    column->addWidget(title);
    QLabel *explanation = SetupStyle::secondaryLabel(u"Velmora will use this drive as a place to offload large files and "
                                                     "back things up. We'll set up a small folder on it."_s,
        TextStyle::Callout,
        this,
        true);
    explanation->setObjectName(u"explanation"_s);
    column->addWidget(explanation);

    m_listArea = new QStackedWidget(this);
    m_listArea->setObjectName(u"listArea"_s);

    auto *scanningView = new QWidget(m_listArea);
    scanningView->setObjectName(u"scanningView"_s);
    auto *scanningColumn = new QVBoxLayout(scanningView);
    scanningColumn->setAlignment(Qt::AlignCenter);
    scanningColumn->addWidget(spinner(scanningView, 120), 0, Qt::AlignHCenter);
    QLabel *looking = SetupStyle::label(u"Looking for external drives…"_s, TextStyle::Callout, scanningView);
    looking->setObjectName(u"scanningLabel"_s);
    scanningColumn->addWidget(looking, 0, Qt::AlignHCenter);
    m_listArea->insertWidget(Scanning, scanningView);

    auto *scroll = new QScrollArea(m_listArea);
    scroll->setObjectName(u"cards"_s);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_cardsColumn = new QWidget(scroll);
    m_cardsLayout = new QVBoxLayout(m_cardsColumn);
    m_cardsLayout->setContentsMargins(0, 0, 0, 0);
    m_cardsLayout->setSpacing(8);
    // Keeps a few cards together at the top; without it the layout would spread them over the
    // height of the scroll area.
    m_cardsLayout->setAlignment(Qt::AlignTop);
    scroll->setWidget(m_cardsColumn);
    m_listArea->insertWidget(Cards, scroll);
    m_listArea->insertWidget(Empty, makeEmptyView());
    column->addWidget(m_listArea, 1);

    m_skip = new QCheckBox(u"Skip this for now — I'll set up the drive later"_s, this);
    m_skip->setObjectName(u"skip"_s);
    m_skip->setFont(SetupStyle::font(TextStyle::Caption));
    // Writes to the model only when the box and the model differ, so setting the same value twice
    // causes no second write.
    connect(m_skip, &QCheckBox::toggled, this, [this](bool checked) {
        if (m_model && m_model->skipDrive() != checked)
            m_model->setSkipDrive(checked);
    });
    column->addWidget(m_skip);

    m_resultRow = new QWidget(this);
    m_resultRow->setObjectName(u"resultRow"_s);
    auto *resultLine = new QHBoxLayout(m_resultRow);
    resultLine->setContentsMargins(0, 0, 0, 0);
    resultLine->setSpacing(4);
    m_resultSymbol = new QLabel(m_resultRow);
    m_resultSymbol->setFixedSize(kResultSymbolSide, kResultSymbolSide);
    resultLine->addWidget(m_resultSymbol, 0, Qt::AlignTop);
    m_result = SetupStyle::label(QString(), TextStyle::Caption, m_resultRow, true);
    m_result->setObjectName(u"result"_s);
    // A long unbroken message must not widen the window.
    m_result->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    resultLine->addWidget(m_result, 1);
    column->addWidget(m_resultRow);

    m_watcher = new MountWatcher(this);
    // Only mounts the list can show: the machine mounts other things too, and each rescan shows
    // "Looking for external drives…" again.
    const auto rescanFor = [this](const QString &path) {
        // A mount change while another page shows starts no scan.
        if (isVisible() && DriveScan::concerns(path))
            refreshDrives();
    };
    connect(m_watcher, &MountWatcher::mounted, this, rescanFor);
    connect(m_watcher, &MountWatcher::unmounted, this, rescanFor);
    if (m_model)
        connect(m_model, &WizardModel::changed, this, &DriveStep::refresh);
    refresh();
}

const QList<Drive> &DriveStep::drives() const
{
    return m_drives;
}

bool DriveStep::scanning() const
{
    return m_scanning;
}

void DriveStep::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show scans. Coming back to the page keeps the list already found instead of
    // passing through the scanning view again.
    if (!m_shownOnce) {
        m_shownOnce = true;
        refreshDrives();
    }
}

void DriveStep::refreshDrives()
{
    // Must be set before refresh(), which then shows the scanning view and leaves the cards alone
    // until an answer comes.
    m_scanning = true;
    // The answer carries the number of its scan back. With scans 1 and 2 running, if 2 answers
    // first, m_shownScan becomes 2 and the answer of 1 is dropped, since 1 < 2. If 1 answers
    // first, it is shown and 2 replaces it later.
    const quint64 scan = ++m_scan;
    refresh();
    DriveScan::scanInBackground(this, [this, scan](const std::optional<QList<Drive>> &found) {
        if (scan < m_shownScan)
            return;
        m_shownScan = scan;
        // A volume root that cannot be listed keeps the list as it was.
        if (found)
            m_drives = *found;
        m_scanning = false;
        // refresh() rebuilds the cards too, but returns early when the model is gone; this call
        // does not depend on the model.
        rebuildCards();
        refresh();
        // Comes last, so a listener finds the new list in drives() and scanning() already false.
        Q_EMIT drivesRefreshed();
    });
}

void DriveStep::selectAndPrepare(const Drive &drive)
{
    if (!m_model)
        return;
    // The callback holds guarded pointers instead of this. It stops if the model is gone; if only
    // the page is gone, it still stores the result and ends the preparing state.
    QPointer<WizardModel> model = m_model;
    model->setSelectedDrive(drive);
    model->setSkipDrive(false);
    // The outcome of an earlier preparation goes away before the new one starts, so the result row
    // does not show the last drive's outcome beside the new choice.
    model->setPrepResult(std::nullopt);
    model->setPreparing(true);
    m_recordProblem.clear();
    QPointer<DriveStep> page = this;
    model->installer().prepareDrive(drive.path, [model, page](const Installer::DrivePreparation &prepared) {
        if (!model)
            return;
        model->setPrepResult(WizardModel::PrepResult { prepared.succeeded, prepared.output });
        // Runs after setPrepResult() because it is handed the whole model, which should hold the
        // new result by then. A returned text describes a problem; an empty optional means there
        // is none.
        std::optional<QString> problem = DriveRecord::saveIfConfigured(*model, model->installer().homeVelmora());
        if (page)
            page->m_recordProblem = problem.value_or(QString());
        // Comes after m_recordProblem is set. That field belongs to the page and announces no
        // change itself, so the refresh that follows the model's change has to find it filled in.
        model->setPreparing(false);
    });
}

// Needs m_listArea to exist already, as the view is created as its child.
QWidget *DriveStep::makeEmptyView()
{
    auto *view = new QWidget(m_listArea);
    view->setObjectName(u"emptyView"_s);
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(10);
    column->setAlignment(Qt::AlignCenter);
    QLabel *symbol = SetupStyle::symbol(u"externaldrive.badge.questionmark"_s, 28, SetupStyle::secondaryText(), view);
    column->addWidget(symbol, 0, Qt::AlignHCenter);
    QLabel *none = SetupStyle::secondaryLabel(u"No external drives are plugged in."_s, TextStyle::Callout, view);
    none->setObjectName(u"emptyTitle"_s);
    column->addWidget(none, 0, Qt::AlignHCenter);
    QLabel *hint = SetupStyle::secondaryLabel(
        u"Plug one in or check the box above to skip this step."_s, TextStyle::Caption, view, true);
    hint->setObjectName(u"emptyHint"_s);
    hint->setAlignment(Qt::AlignHCenter);
    column->addWidget(hint);
    auto *rescan = new QPushButton(u"Rescan"_s, view);
    rescan->setObjectName(u"rescan"_s);
    rescan->setFont(SetupStyle::font(TextStyle::Caption));
    // Takes the same way as a mount change, so overlapping answers are sorted out by their scan
    // numbers here too.
    connect(rescan, &QPushButton::clicked, this, &DriveStep::refreshDrives);
    column->addWidget(rescan, 0, Qt::AlignHCenter);
    return view;
}

QWidget *DriveStep::makeCard(const Drive &drive)
{
    // Drives are compared by path, not by name: two drives with the same name stay apart, and a
    // rescan that builds new Drive values keeps the selection while the path stays the same.
    const bool selected = m_model && m_model->selectedDrive() && m_model->selectedDrive()->path == drive.path;
    const bool preparing = m_model && m_model->preparing();
    auto *card = new QPushButton(m_cardsColumn);
    card->setObjectName(u"card."_s + drive.path);
    card->setProperty("selected", selected);
    card->setFlat(true);
    card->setCursor(Qt::PointingHandCursor);
    // While one drive is being prepared each card is disabled, so a click cannot start a second
    // preparation.
    card->setEnabled(!preparing);
    const QColor accent = SetupStyle::accent();
    card->setStyleSheet(selected ? u"QPushButton { background: rgba(%1, %2, %3, 0.12); border: none; border-radius: 10px; }"_s
                                       .arg(accent.red())
                                       .arg(accent.green())
                                       .arg(accent.blue())
                                 : u"QPushButton { background: palette(button); border: none; border-radius: 10px; }"_s);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);

    // The match is partial and case-sensitive: "Thunderbolt 3" gives the bolt, "thunderbolt" the
    // plain drive symbol.
    const QString symbolName
        = drive.protocol.contains(u"Thunderbolt"_s, Qt::CaseSensitive) ? u"bolt.fill"_s : u"externaldrive.fill"_s;
    auto *symbolBox = new QWidget(card);
    symbolBox->setFixedWidth(kCardSymbolBox);
    auto *symbolLayout = new QVBoxLayout(symbolBox);
    symbolLayout->setContentsMargins(0, 0, 0, 0);
    QLabel *symbol = SetupStyle::symbol(symbolName, kCardSymbolSide, accent, symbolBox);
    symbol->setObjectName(u"symbol"_s);
    symbolLayout->addWidget(symbol, 0, Qt::AlignCenter);
    row->addWidget(symbolBox, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout();
    texts->setSpacing(2);
    QLabel *name = new QLabel(card);
    name->setObjectName(u"name"_s);
    // A drive's name comes from outside the app. Without this, QLabel could take a name such as
    // "<b>Data</b>" for rich text and hide part of it.
    name->setTextFormat(Qt::PlainText);
    // A name with a line feed stays on its card's line.
    name->setText(QString(drive.name).replace(u'\n', u' '));
    QFont nameFont = SetupStyle::font(TextStyle::Body, QFont::Medium);
    nameFont.setPixelSize(14);
    name->setFont(nameFont);
    texts->addWidget(name);
    QLabel *detail = SetupStyle::secondaryLabel(DriveScan::detailLine(drive), TextStyle::Caption, card);
    detail->setObjectName(u"detail"_s);
    texts->addWidget(detail);
    row->addLayout(texts);
    row->addStretch(1);

    // The selected card ends in one of three marks: a busy bar while preparing, a check mark after
    // success, and a filled circle otherwise, which covers both no result yet and a failed one. A
    // true `selected` implies that m_model is set, so it is used below without another check.
    if (selected) {
        QWidget *trailing = nullptr;
        if (preparing) {
            trailing = spinner(card, 40);
            trailing->setObjectName(u"preparing"_s);
        } else if (m_model->prepResult() && m_model->prepResult()->success) {
            trailing = SetupStyle::symbol(u"checkmark.circle.fill"_s, 16, SetupStyle::green(), card);
        } else {
            trailing = SetupStyle::symbol(u"circle.inset.filled"_s, 16, accent, card);
        }
        // The busy bar keeps the name "preparing" it got above; a mark without a name gets the
        // common one.
        if (trailing->objectName().isEmpty())
            trailing->setObjectName(u"trailing"_s);
        row->addWidget(trailing, 0, Qt::AlignVCenter);
    }
    // A button's own size hint knows nothing of its layout.
    card->setMinimumHeight(row->sizeHint().height());
    // The labels and boxes lie on top of the button and could keep the mouse from it. This has to
    // run after the contents are complete, because findChildren() returns only the children that
    // exist at that moment.
    for (QWidget *inner : card->findChildren<QWidget *>())
        inner->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The lambda keeps its own copy of the drive, as the list it came from may be replaced before
    // the click.
    connect(card, &QPushButton::clicked, this, [this, drive] { selectAndPrepare(drive); });
    return card;
}

void DriveStep::rebuildCards()
{
    // takeAt() hands the layout item to the caller, so it is deleted here, while the widget goes
    // separately. The widget is hidden at once but deleted later, because this can run inside a
    // card's own click: selectAndPrepare() changes the model, and a model change leads back here.
    while (QLayoutItem *item = m_cardsLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (const Drive &drive : DriveScan::visibleDrives(m_drives))
        m_cardsLayout->addWidget(makeCard(drive));
}

void DriveStep::refresh()
{
    if (!m_model)
        return;
    if (m_skip->isChecked() != m_model->skipDrive()) {
        // The value has just come from the model, so the toggled handler need not hear of it.
        const QSignalBlocker blocker(m_skip);
        m_skip->setChecked(m_model->skipDrive());
    }
    if (m_scanning)
        m_listArea->setCurrentIndex(Scanning);
    else
        m_listArea->setCurrentIndex(DriveScan::visibleDrives(m_drives).isEmpty() ? Empty : Cards);
    // Selection, preparing state and mark are fixed when a card is made, so showing a change means
    // making the cards anew. During a scan the old ones stay as they are behind the scanning view.
    if (!m_scanning)
        rebuildCards();

    const std::optional<WizardModel::PrepResult> &result = m_model->prepResult();
    m_resultRow->setVisible(result.has_value());
    if (result) {
        const QColor tint = result->success ? SetupStyle::green() : SetupStyle::orange();
        const QString symbol = result->success ? u"checkmark.circle.fill"_s : u"exclamationmark.triangle.fill"_s;
        // Only the installer's message is shortened, not the words before it: a message of 200
        // characters shows its first 140 after the prefix.
        QString text = result->success ? u"Drive ready"_s : u"Couldn't prep drive: "_s + result->message.left(kMessageLimit);
        // The drive itself can be ready although noting it in the service configuration failed;
        // the line then tells both.
        if (result->success && !m_recordProblem.isEmpty())
            text += u" — the service configuration could not be updated: "_s + m_recordProblem;
        m_result->setText(text);
        QPalette palette = m_result->palette();
        palette.setColor(QPalette::WindowText, tint);
        m_result->setPalette(palette);
        m_resultSymbol->setPixmap(
            SymbolImage::pixmap(symbol, QSize(kResultSymbolSide, kResultSymbolSide), tint, devicePixelRatioF()));
        // A pixmap does not tell which symbol it shows, so the name is kept beside it as a
        // property.
        m_resultSymbol->setProperty("symbolName", symbol);
    }
}
