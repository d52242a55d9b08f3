/*
 * Takes a drive transfer through three stacked pages: choosing a drive, following the job, and the
 * finished message. Changes in the picker and in the transfer model both lead to refresh, which
 * asks the picker for the stage, raises that page and refills it. Clicks and key presses go the
 * other way, as calls on the picker or the model, whose change signals then bring the view up to
 * date. The confirmation follows the picker's prompt flag in the same refresh. The pages must be
 * built before the first refresh, and in the order of the Stage values, because the stage is cast
 * to a page index.
 */
#include "Drives/Views/DriveTransferView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "Drives/DriveTransferModel.h"
#include "Drives/DriveTransferPicker.h"
#include "Drives/Views/DrivesStyle.h"
#include "Drives/Views/SwitchConfirmation.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/Workspace.h"

using namespace Qt::StringLiterals;
using DrivesStyle::text;
namespace Presentation = DriveTransferPresentation;
using Presentation::InfoRow;
using Presentation::Stage;

namespace
{

// The type sizes of the window, against the widget's own body size.
constexpr qreal kCaption = -2;
constexpr qreal kCaption2 = -2.5;
constexpr qreal kCallout = -1;
constexpr qreal kTitle3 = 2;
// Also the basis for the file name's width in refreshProgress, so the two change together.
constexpr int kMinimumWidth = 620;
constexpr int kMinimumHeight = 460;

QFont typeFace(const QWidget *widget, qreal delta, QFont::Weight weight = QFont::Normal)
{
    return InspectorPalette::font(widget, delta, weight);
}

QColor primary(const QWidget *widget)
{
    return widget->palette().color(QPalette::WindowText);
}

QWidget *spinnerRow(const QString &label, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(DrivesStyle::busy(row));
    QLabel *message = text(label, typeFace(parent, kCaption), primary(parent), row);
    // buildProgress looks this label up by its object name, so the name must stay in step with
    // that search.
    message->setObjectName(u"message"_s);
    message->setWordWrap(true);
    line->addWidget(message, 1);
    return row;
}

// A symbol in the caption size and the row's colour, then its text.
QWidget *infoRow(const InfoRow &info, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"info"_s);
    // The symbol's name and the tone are kept as properties, so they can be read back from the
    // row, which a drawn picture would not allow.
    row->setProperty("symbol", info.symbol);
    row->setProperty("tone", int(info.tone));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    const QFont caption = typeFace(parent, kCaption);
    // The symbol is as high as one line of the caption font. Together with the top alignment this
    // keeps it level with the first line when the text wraps.
    const int side = QFontMetrics(caption).height();
    QLabel *symbol = InspectorPalette::symbolLabel(info.symbol, side, DrivesStyle::toneColour(info.tone, parent), row);
    line->addWidget(symbol, 0, Qt::AlignTop);
    // The Secondary tone also dims the text. With any other tone just the symbol takes the colour
    // and the text stays in the normal one.
    const QColor colour =
        info.tone == Presentation::Tone::Secondary ? InspectorPalette::secondary(parent) : primary(parent);
    QLabel *label = text(info.text, caption, colour, row);
    label->setObjectName(u"text"_s);
    label->setWordWrap(true);
    line->addWidget(label, 1, Qt::AlignTop);
    return row;
}

// Builds the widget laid over a list item. The list does not size items by such widgets, so
// refreshList copies this row's size hint to its item.
QWidget *driveRow(const Drive &drive, QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(u"row."_s + drive.path);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(6, 2, 6, 2);
    line->setSpacing(10);
    line->addWidget(InspectorPalette::symbolLabel(u"externaldrive"_s, 20, InspectorPalette::accent(parent), row));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel *name = text(drive.name, typeFace(parent, 0, QFont::Medium), primary(parent), row);
    name->setObjectName(u"name"_s);
    texts->addWidget(name);
    QLabel *detail =
        text(Presentation::driveLine(drive), typeFace(parent, kCaption), InspectorPalette::secondary(parent), row);
    detail->setObjectName(u"detail"_s);
    texts->addWidget(detail);
    line->addLayout(texts, 1);
    if (drive.has_marker) {
        QLabel *marker = text(u"Already set up"_s, typeFace(parent, kCaption2), InspectorPalette::orange(), row);
        marker->setObjectName(u"marker"_s);
        line->addWidget(marker);
    }
    return row;
}

// The stats' label over its value.
QWidget *statistic(const QString &name, const QString &label, QLabel *&value, QWidget *parent)
{
    auto *column = new QWidget(parent);
    column->setObjectName(name);
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(1);
    stack->addWidget(text(label, typeFace(parent, kCaption2), InspectorPalette::secondary(parent), column));
    // The label goes back through the reference and the whole column through the return value, so
    // a caller can change the text and also hide the label and value together.
    value = text({}, typeFace(parent, kCaption), primary(parent), column);
    value->setObjectName(u"value"_s);
    stack->addWidget(value);
    return column;
}

// Empties a layout but keeps the layout itself for refilling. It retires widgets that sit directly
// in it and does not look inside nested layouts, so add widgets, not layouts, to anything cleared
// this way.
void clear(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            DrivesStyle::retire(widget);
        delete item;
    }
}

} // namespace

DriveTransferView::DriveTransferView(TransferMode mode, QWidget *parent)
    : DriveTransferView(mode, nullptr, nullptr, parent)
{
}

// A null model is passed on to the picker as it is, while a null workspace is replaced by the
// shared one. The view does not own a workspace it is given, so that must outlive it.
DriveTransferView::DriveTransferView(
    TransferMode mode, DriveTransferModel *model, Workspace *workspace, QWidget *parent)
    : QWidget(parent)
    , m_picker(new DriveTransferPicker(mode, model, this))
    , m_workspace(workspace ? workspace : &Workspace::shared())
{
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    build();
    // Both sources are needed: the picker holds the drives, selection and check, while the model
    // holds the running job, its phase and the switch.
    connect(m_picker, &DriveTransferPicker::changed, this, &DriveTransferView::refresh);
    connect(&m_picker->model(), &DriveTransferModel::changed, this, &DriveTransferView::refresh);
    refresh();
}

DriveTransferPicker &DriveTransferView::picker() const
{
    return *m_picker;
}

SwitchConfirmation *DriveTransferView::confirmation() const
{
    return m_confirmation;
}

void DriveTransferView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The picker is told of the first real show and no later one, so hiding and showing the window
    // again does not start it over. Restores by the window system do not count either.
    if (m_appeared || event->spontaneous())
        return;
    m_appeared = true;
    m_picker->appear();
}

void DriveTransferView::keyPressEvent(QKeyEvent *event)
{
    // Return presses the start button, the picker's default, wherever the focus is in it.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Works just on the picker page and while the start button is enabled, so Return cannot start
    // a job the button would refuse. In other cases the key goes to the base class, which leaves
    // it for the parent.
    if (enter && m_stages->currentIndex() == int(Stage::Picker) && m_start->isEnabled()) {
        m_start->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void DriveTransferView::build()
{
    // The header's texts and symbol depend on the mode alone, so they are set here once and
    // refresh leaves them untouched.
    const Presentation::ModeTexts words = Presentation::texts(m_picker->mode());
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(14, 14, 14, 14);
    header->setSpacing(10);
    QLabel *symbol = InspectorPalette::symbolLabel(words.symbol, 22, InspectorPalette::accent(this), this);
    symbol->setObjectName(u"modeSymbol"_s);
    symbol->setProperty("symbol", words.symbol);
    header->addWidget(symbol, 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(2);
    QLabel *title = text(words.title, typeFace(this, 0, QFont::DemiBold), primary(this), this);
    title->setObjectName(u"title"_s);
    titles->addWidget(title);
    QLabel *subtitle = text(words.subtitle, typeFace(this, kCaption), InspectorPalette::secondary(this), this);
    subtitle->setObjectName(u"subtitle"_s);
    subtitle->setWordWrap(true);
    titles->addWidget(subtitle);
    header->addLayout(titles, 1);
    column->addLayout(header);
    column->addWidget(InspectorPalette::separatorLine(this));

    m_stages = new QStackedWidget(this);
    m_stages->setObjectName(u"stages"_s);
    // The pages must be added in the order of the Stage values, since refresh and keyPressEvent
    // compare or set the index by casting the enum. The stack takes ownership of the parentless
    // pages.
    m_stages->addWidget(buildPicker());
    m_stages->addWidget(buildProgress());
    m_stages->addWidget(buildFinished());
    column->addWidget(m_stages, 1);
}

QWidget *DriveTransferView::buildPicker()
{
    const Presentation::ModeTexts words = Presentation::texts(m_picker->mode());
    auto *page = new QWidget;
    page->setObjectName(u"picker"_s);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // refreshPicker chooses these pages by number: 0 is loading, 1 the empty state and 2 the list
    // with its details.
    m_body = new QStackedWidget(page);
    auto *loading = new QWidget(m_body);
    loading->setObjectName(u"loading"_s);
    auto *loadingColumn = new QVBoxLayout(loading);
    loadingColumn->addStretch(1);
    loadingColumn->addWidget(DrivesStyle::busy(loading), 0, Qt::AlignHCenter);
    loadingColumn->addWidget(
        text(u"Looking for drives…"_s, typeFace(this, kCaption), primary(this), loading), 0, Qt::AlignHCenter);
    loadingColumn->addStretch(1);
    m_body->addWidget(loading);

    auto *empty = new QWidget(m_body);
    empty->setObjectName(u"emptyState"_s);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch(1);
    const QColor faint = InspectorPalette::faded(InspectorPalette::secondary(this), 0.35);
    emptyColumn->addWidget(
        InspectorPalette::symbolLabel(u"externaldrive.badge.xmark"_s, 46, faint, empty), 0, Qt::AlignHCenter);
    QLabel *none = text(u"No Drive Available"_s, typeFace(this, 17, QFont::DemiBold), faint, empty);
    none->setObjectName(u"emptyTitle"_s);
    emptyColumn->addWidget(none, 0, Qt::AlignHCenter);
    QLabel *hint = text(words.emptyStateLine, typeFace(this, kCallout), InspectorPalette::secondary(this), empty);
    hint->setObjectName(u"emptyLine"_s);
    emptyColumn->addWidget(hint, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_body->addWidget(empty);

    auto *listPage = new QWidget(m_body);
    auto *listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    m_list = new QListWidget(listPage);
    m_list->setObjectName(u"drives"_s);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSpacing(2);
    // The selected row stays readable: a faint accent behind the row's own colours.
    m_list->setStyleSheet(u"QListWidget { padding: 8px; } QListWidget::item { border-radius: 5px; }"
                          u" QListWidget::item:selected { background-color: %1; }"_s.arg(
                              InspectorPalette::css(InspectorPalette::faded(InspectorPalette::accent(this), 0.18))));
    // Passes the user's choice to the picker as the path stored in the item, or as nullopt when
    // nothing is selected. refreshList blocks this signal while it changes the list itself.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        const QList<QListWidgetItem *> chosen = m_list->selectedItems();
        m_picker->select(
            chosen.isEmpty() ? std::nullopt : std::optional<QString>(chosen.front()->data(Qt::UserRole).toString()));
    });
    listColumn->addWidget(m_list, 1);
    m_detail = new QWidget(listPage);
    m_detail->setObjectName(u"detail"_s);
    // The layout is made once and stays; refreshDetail fetches it from m_detail and swaps its
    // contents.
    auto *detailColumn = new QVBoxLayout(m_detail);
    detailColumn->setContentsMargins(0, 0, 0, 0);
    detailColumn->setSpacing(0);
    listColumn->addWidget(m_detail);
    m_body->addWidget(listPage);
    column->addWidget(m_body, 1);
    column->addWidget(InspectorPalette::separatorLine(page));

    auto *footer = new QHBoxLayout;
    footer->setContentsMargins(12, 12, 12, 12);
    m_startError = text({}, typeFace(this, kCaption), InspectorPalette::red(), page);
    m_startError->setObjectName(u"startError"_s);
    m_startError->setWordWrap(true);
    // At most two lines of the service's answer.
    m_startError->setMaximumHeight(2 * QFontMetrics(m_startError->font()).lineSpacing());
    // The label's own width wish is ignored, so a long message wraps in the space it gets and does
    // not widen the window.
    m_startError->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    footer->addWidget(m_startError, 1);
    footer->addStretch(1);
    auto *refreshButton = new QPushButton(u"Refresh"_s, page);
    refreshButton->setObjectName(u"refresh"_s);
    refreshButton->setAutoDefault(false);
    connect(refreshButton, &QPushButton::clicked, this, [this] { m_picker->loadDrives(); });
    footer->addWidget(refreshButton);
    m_start = new QPushButton(words.startButton, page);
    m_start->setObjectName(u"start"_s);
    m_start->setDefault(true);
    // The picker decides what a press leads to. If it raises its prompt, the question appears
    // through refreshConfirmation.
    connect(m_start, &QPushButton::clicked, this, [this] { m_picker->pressStart(); });
    footer->addWidget(m_start);
    column->addLayout(footer);
    return page;
}

QWidget *DriveTransferView::buildProgress()
{
    auto *page = new QWidget;
    page->setObjectName(u"progress"_s);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    m_phaseTitle = text({}, typeFace(this, 0, QFont::DemiBold), primary(this), page);
    m_phaseTitle->setObjectName(u"phaseTitle"_s);
    column->addWidget(m_phaseTitle);
    m_progress = new QProgressBar(page);
    m_progress->setObjectName(u"bar"_s);
    m_progress->setRange(0, 100);
    m_progress->setFont(typeFace(this, kCaption));
    column->addWidget(m_progress);

    m_statistics = new QWidget(page);
    m_statistics->setObjectName(u"statistics"_s);
    auto *statsColumn = new QVBoxLayout(m_statistics);
    statsColumn->setContentsMargins(0, 0, 0, 0);
    statsColumn->setSpacing(4);
    auto *stats = new QHBoxLayout;
    stats->setSpacing(16);
    stats->addWidget(statistic(u"copied"_s, u"Copied"_s, m_copied, m_statistics));
    // The speed and time columns are kept as members because refreshProgress hides each one when
    // it has no value. The copied column shows whenever the statistics do.
    m_speedColumn = statistic(u"speed"_s, u"Speed"_s, m_speed, m_statistics);
    stats->addWidget(m_speedColumn);
    m_timeLeftColumn = statistic(u"timeLeft"_s, u"Time left"_s, m_timeLeft, m_statistics);
    stats->addWidget(m_timeLeftColumn);
    stats->addStretch(1);
    statsColumn->addLayout(stats);
    m_currentFile = text({}, typeFace(this, kCaption2), InspectorPalette::secondary(this), m_statistics);
    m_currentFile->setObjectName(u"currentFile"_s);
    // Without the ignored width a long file path would push the window wider as files go by;
    // refreshProgress shortens the text to fit.
    m_currentFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statsColumn->addWidget(m_currentFile);
    column->addWidget(m_statistics);

    m_switchRow = spinnerRow({}, page);
    m_switchRow->setObjectName(u"switchRow"_s);
    // Finds the label that spinnerRow named. A different name there would leave this null, and
    // refreshProgress uses it unchecked.
    m_switchMessage = m_switchRow->findChild<QLabel *>(u"message"_s);
    column->addWidget(m_switchRow);
    auto *problem = new QWidget(page);
    problem->setObjectName(u"problem"_s);
    // Holds at most one row, which refreshProgress replaces on each pass.
    m_problem = new QVBoxLayout(problem);
    m_problem->setContentsMargins(0, 0, 0, 0);
    column->addWidget(problem);
    column->addStretch(1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_pause = new QPushButton(u"Pause"_s, page);
    m_pause->setObjectName(u"pause"_s);
    connect(m_pause, &QPushButton::clicked, this, [this] { m_picker->model().pause(); });
    m_resume = new QPushButton(u"Resume"_s, page);
    m_resume->setObjectName(u"resume"_s);
    connect(m_resume, &QPushButton::clicked, this, [this] { m_picker->model().resume(); });
    m_cancel = new QPushButton(u"Cancel"_s, page);
    m_cancel->setObjectName(u"cancel"_s);
    // Works on a copy of the button's palette, so the text turns red and the other colours stay as
    // they were.
    QPalette destructive = m_cancel->palette();
    destructive.setColor(QPalette::ButtonText, InspectorPalette::red());
    m_cancel->setPalette(destructive);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_picker->model().cancel(); });
    // None of the three is an automatic default, so Return in a dialog does not pause or cancel a
    // job by accident.
    for (QPushButton *button : { m_pause, m_resume, m_cancel }) {
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    column->addLayout(buttons);
    return page;
}

QWidget *DriveTransferView::buildFinished()
{
    auto *page = new QWidget;
    page->setObjectName(u"finished"_s);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);
    column->addStretch(1);
    column->addWidget(InspectorPalette::symbolLabel(u"checkmark.circle.fill"_s, 44, InspectorPalette::green(), page),
        0,
        Qt::AlignHCenter);
    m_finishedTitle = text({}, typeFace(this, kTitle3, QFont::Bold), primary(this), page);
    m_finishedTitle->setObjectName(u"finishedTitle"_s);
    column->addWidget(m_finishedTitle, 0, Qt::AlignHCenter);
    m_finishedText = text({}, typeFace(this, kCallout), InspectorPalette::secondary(this), page);
    m_finishedText->setObjectName(u"finishedText"_s);
    m_finishedText->setWordWrap(true);
    m_finishedText->setAlignment(Qt::AlignHCenter);
    column->addWidget(m_finishedText);
    m_reveal = new QPushButton(u"Reveal Backup in Finder"_s, page);
    m_reveal->setObjectName(u"reveal"_s);
    m_reveal->setAutoDefault(false);
    connect(m_reveal, &QPushButton::clicked, this, [this] {
        // The path is asked for at the click, because it is not yet known when the page is built.
        // An empty path does nothing.
        const QString path = m_picker->revealPath();
        if (!path.isEmpty())
            m_workspace->reveal(path);
    });
    column->addWidget(m_reveal, 0, Qt::AlignHCenter);
    // Without it a finished job would hold the window for good: the next job could never be
    // started from here.
    auto *done = new QPushButton(u"Done"_s, page);
    done->setObjectName(u"done"_s);
    done->setAutoDefault(false);
    // The button is disabled until dismiss calls back, so a second click cannot send another
    // request. It must be enabled again because the page is reused for the next job. The QPointer
    // covers a view that is destroyed before the answer comes.
    connect(done, &QPushButton::clicked, this, [this, done] {
        done->setEnabled(false);
        m_picker->model().dismiss([done = QPointer(done)] {
            if (done)
                done->setEnabled(true);
        });
    });
    column->addWidget(done, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return page;
}

// Refills the page being raised and leaves the other two stale, which does not show because each
// is refilled in the same pass that raises it.
void DriveTransferView::refresh()
{
    const Stage stage = m_picker->stage();
    m_stages->setCurrentIndex(int(stage));
    switch (stage) {
    case Stage::Picker:
        refreshPicker();
        break;
    case Stage::Progress:
        refreshProgress();
        break;
    case Stage::Finished:
        refreshFinished();
        break;
    }
    // Runs at every stage, so a confirmation does not stay open once the picker has withdrawn its
    // prompt.
    refreshConfirmation();
}

void DriveTransferView::refreshPicker()
{
    // Loading comes first, so drives from an earlier listing are hidden while a new one runs, and
    // the empty state waits for its result.
    if (m_picker->isLoading())
        m_body->setCurrentIndex(0);
    else if (m_picker->candidates().isEmpty())
        m_body->setCurrentIndex(1);
    else
        m_body->setCurrentIndex(2);
    // The list and details are updated even when another page of the stack is showing, so they are
    // current once theirs is raised.
    refreshList();
    refreshDetail();
    const std::optional<QString> &error = m_picker->startError();
    m_startError->setVisible(error.has_value());
    m_startError->setText(error.value_or(QString()));
    m_start->setEnabled(m_picker->canStart());
}

void DriveTransferView::refreshList()
{
    const QList<Drive> drives = m_picker->candidates();
    QStringList listed;
    for (const Drive &drive : drives)
        listed.append(QString::fromUtf8(DriveRecords::encode(drive)));
    // The rows are rebuilt when a drive's encoded record or the order has changed. Other
    // refreshes, such as one for a finished check, keep the existing rows and with them the scroll
    // position.
    if (listed != m_listed) {
        m_listed = listed;
        // Clearing the list drops its selection. Unblocked, that would reach the picker as a
        // choice of no drive and wipe out the user's selection.
        const QSignalBlocker quiet(m_list);
        m_list->clear();
        for (const Drive &drive : drives) {
            auto *item = new QListWidgetItem(m_list);
            item->setData(Qt::UserRole, drive.path);
            QWidget *row = driveRow(drive, m_list);
            // Without this hint the item would get the height of an empty text line and the row
            // would be squeezed.
            item->setSizeHint(row->sizeHint());
            m_list->setItemWidget(item, row);
        }
    }
    // Selection flows from the picker to the list here, so the signal is blocked to keep it from
    // coming back as a user's choice. The list still repaints, as its selection model is a
    // separate object.
    const QSignalBlocker quiet(m_list);
    const std::optional<QString> &selected = m_picker->selectedPath();
    for (int i = 0; i < m_list->count(); ++i) {
        QListWidgetItem *item = m_list->item(i);
        // Matches by path, so the choice survives a rebuild. With no selected path, or one no
        // longer listed, every item ends up unselected.
        item->setSelected(selected && item->data(Qt::UserRole).toString() == *selected);
    }
}

void DriveTransferView::refreshDetail()
{
    QLayout *rows = m_detail->layout();
    // The details are rebuilt from nothing each time, so no row of the previous drive can remain.
    clear(rows);
    m_detail->setVisible(m_picker->selectedDrive().has_value());
    if (!m_picker->selectedDrive())
        return;
    rows->addWidget(InspectorPalette::separatorLine(m_detail));
    auto *panel = new QWidget(m_detail);
    panel->setObjectName(u"panel"_s);
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(14, 8, 14, 8);
    column->setSpacing(8);
    // A running check hides any result already held, so an old verdict is not shown as the current
    // one.
    if (m_picker->isChecking()) {
        QWidget *checking = spinnerRow(u"Checking this drive…"_s, panel);
        checking->setObjectName(u"checking"_s);
        column->addWidget(checking);
    } else if (const std::optional<TransferCheck> &check = m_picker->check()) {
        for (const InfoRow &info : Presentation::checkRows(*check, m_picker->benchmark()))
            column->addWidget(infoRow(info, panel));
    }
    // The panel is empty when there is neither a running check nor a row to show. It is already a
    // child of m_detail, so if it were left out of the layout and not deleted, it would linger
    // there unplaced.
    if (column->count() > 0)
        rows->addWidget(panel);
    else
        delete panel;
}

void DriveTransferView::refreshProgress()
{
    const DriveTransferModel &model = m_picker->model();
    const DriveTransferPhase phase = model.phase();
    const std::optional<DriveTransferJobState> &job = model.state();
    m_phaseTitle->setText(Presentation::phaseTitle(model.isSwitching(), phase, m_picker->mode()));
    // Before the first job state arrives the bar stands at 0.
    const int percent = job ? job->percent : 0;
    // QProgressBar ignores values outside its range, so without the clamp a 104 would leave the
    // bar where it was instead of filling it to 100.
    m_progress->setValue(std::clamp(percent, 0, 100));
    m_progress->setFormat(Presentation::percentText(percent));

    m_statistics->setVisible(Presentation::showsStatistics(phase, job.has_value()));
    // Without a job the labels keep their earlier texts; showsStatistics is told that there is
    // none and decides whether the block is seen.
    if (job) {
        m_copied->setText(Presentation::copiedText(job->bytesDone, job->bytesTotal));
        m_speed->setText(job->rate);
        m_speedColumn->setVisible(!job->rate.isEmpty());
        // An estimate of 0 or less counts as unknown: the text is emptied and the column hidden.
        // With 90 seconds both are shown.
        m_timeLeft->setText(job->etaSeconds > 0 ? Presentation::timeLeft(job->etaSeconds) : QString());
        m_timeLeftColumn->setVisible(job->etaSeconds > 0);
        m_currentFile->setVisible(!job->currentFile.isEmpty());
        m_currentFile->setToolTip(job->currentFile);
        // Before the first layout the bar's width means little, so the width is at least 620 - 36
        // = 584, the minimum window less its two 18 pixel margins. A bar laid out at 764 pixels
        // gives 764.
        const int width = std::max(m_progress->width(), kMinimumWidth - 36);
        // Cutting in the middle keeps the start of the path and the file name at its end.
        m_currentFile->setText(m_currentFile->fontMetrics().elidedText(job->currentFile, Qt::ElideMiddle, width));
    }

    // Both conditions are required, so the spinner does not turn beside an empty text and the
    // message is read only when it exists.
    const bool switchShown = model.isSwitching() && model.switchMessage().has_value();
    m_switchRow->setVisible(switchShown);
    m_switchMessage->setText(switchShown ? *model.switchMessage() : QString());

    clear(m_problem);
    // The old row has just been cleared, so a problem that has passed leaves nothing behind and a
    // lasting one is not added twice.
    if (const std::optional<InfoRow> problem = Presentation::problemRow(model.switchError(), phase, job))
        m_problem->addWidget(infoRow(*problem, m_problem->parentWidget()));

    m_pause->setVisible(Presentation::showsPause(phase));
    m_resume->setVisible(Presentation::showsResume(phase));
    // Cancel also depends on the switch and not on the phase alone, unlike Pause and Resume.
    m_cancel->setVisible(Presentation::showsCancel(phase, model.isSwitching()));
}

void DriveTransferView::refreshFinished()
{
    const bool backup = m_picker->model().isBackup();
    m_finishedTitle->setText(Presentation::finishedTitle(backup));
    m_finishedText->setText(Presentation::finishedText(backup));
    // The button needs both a backup and a known path, as there would be nothing to reveal
    // otherwise.
    m_reveal->setVisible(backup && !m_picker->revealPath().isEmpty());
}

// Brings the dialog in line with the picker: opens it when the prompt is wanted, updates it while
// it is open and closes it when the prompt or the check is gone.
void DriveTransferView::refreshConfirmation()
{
    const std::optional<TransferCheck> &check = m_picker->check();
    if (!m_picker->showsContinuePrompt() || !check) {
        if (m_confirmation) {
            SwitchConfirmation *box = m_confirmation;
            // Cleared before reject, which emits finished at once. The handler then sees that the
            // box is no longer the current one and returns, so the picker does not take this
            // closing for the user's refusal.
            m_confirmation = nullptr;
            box->reject();
        }
        return;
    }
    // Noted before m_confirmation is set, because the dialog is opened further down, after its
    // contents are filled in.
    const bool opening = !m_confirmation;
    if (opening) {
        auto *box = new SwitchConfirmation(this);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setWindowModality(Qt::WindowModal);
        m_confirmation = box;
        connect(box, &QDialog::finished, this, [this, box](int result) {
            // Ignores a box that was closed from refreshConfirmation; what remains is an answer
            // given by the user.
            if (m_confirmation != box)
                return;
            // Cleared before the picker is called. Its change signal can lead straight back to
            // refreshConfirmation, which would otherwise find the closing box and treat it as
            // open.
            m_confirmation = nullptr;
            if (result == QDialog::Accepted)
                m_picker->confirmContinue();
            else
                m_picker->dismissContinue();
        });
    }
    // Set on every refresh, so a benchmark that arrives while the question is open still gets into
    // its message.
    m_confirmation->setContents(u"Continue anyway?"_s,
        Presentation::continueMessage(*check, m_picker->benchmark()),
        Presentation::texts(m_picker->mode()).confirmButton,
        DriveSelectorModel::ConfirmRole::Destructive);
    if (opening)
        m_confirmation->open();
}
