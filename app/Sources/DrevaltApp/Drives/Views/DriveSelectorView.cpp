/*
 * Builds the drive chooser's widgets once and repaints them from the model whenever it signals a
 * change. The constructor fixes the order: settle the model, build, connect, then refresh, because
 * refresh uses widgets that build creates. Showing the view or clicking Rescan asks the model to
 * load drives, while a mount or unmount asks it to reload. A row click selects a drive in the
 * model, and the action button opens a confirmation whose acceptance starts the switch. The
 * selection and the scanning and switching states live in the model, so the widgets can be thrown
 * away and rebuilt.
 */
#include "Drives/Views/DriveSelectorView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "Drives/DriveSelectorModel.h"
#include "Drives/Views/DriveDetailPane.h"
#include "Drives/Views/DrivesStyle.h"
#include "Drives/Views/SwitchConfirmation.h"
#include "Inspector/Views/InspectorPalette.h"
#include "Platform/MountWatcher.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;
using DrivesStyle::text;

namespace
{

// Wraps content in a frameless scroll area. setWidget takes ownership of the content, so callers
// may create it without a parent.
QScrollArea *scrolling(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setWidget(content);
    // The content follows the width of the viewport; without this it would keep its own size and
    // leave a gap or be cut off.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    // A permanent vertical bar keeps the content's width the same whether or not it overflows, so
    // rows do not shift as drives are added.
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

// One drive of the list: a flat button over the whole row.
QPushButton *driveRow(const Drive &drive, bool selected, QWidget *parent)
{
    auto *row = new QPushButton(parent);
    row->setObjectName(u"row."_s + drive.path);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    const QColor fill =
        selected ? InspectorPalette::faded(InspectorPalette::accent(parent), 0.12) : QColor(Qt::transparent);
    row->setStyleSheet(
        u"QPushButton { background-color: %1; border: none; border-radius: 6px; text-align: left; }"_s.arg(
            InspectorPalette::css(fill)));
    // The labels sit in a layout on top of a button that has no text or icon of its own, so name,
    // badge and detail can each have their own font and colour.
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(8, 8, 8, 8);
    line->setSpacing(10);
    QLabel *icon = InspectorPalette::symbolLabel(
        DriveSelectorModel::iconName(drive), 22, DrivesStyle::driveTint(drive, parent), row);
    icon->setObjectName(u"icon"_s);
    icon->setFixedWidth(28);
    icon->setAlignment(Qt::AlignCenter);
    line->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = new QHBoxLayout;
    title->setSpacing(6);
    QLabel *name = text(drive.name,
        InspectorPalette::font(parent, 0, QFont::Medium),
        parent->palette().color(QPalette::WindowText),
        row);
    name->setObjectName(u"name"_s);
    title->addWidget(name);
    if (drive.is_current) {
        const QColor accent = InspectorPalette::accent(parent);
        QLabel *badge = text(u"CURRENT"_s, InspectorPalette::font(parent, -4, QFont::DemiBold), accent, row);
        badge->setObjectName(u"current"_s);
        badge->setContentsMargins(5, 1, 5, 1);
        badge->setStyleSheet(u"QLabel { background-color: %1; border-radius: 3px; }"_s.arg(
            InspectorPalette::css(InspectorPalette::faded(accent, 0.18))));
        title->addWidget(badge);
    }
    title->addStretch(1);
    texts->addLayout(title);
    const QFont detailFont = InspectorPalette::font(parent, -3);
    QLabel *detail = text({}, detailFont, InspectorPalette::secondary(parent), row);
    detail->setObjectName(u"detail"_s);
    // The text is cut at 230 pixels, measured in the label's own font, so a long detail cannot
    // stretch the row.
    detail->setText(QFontMetrics(detailFont).elidedText(DriveSelectorModel::rowDetail(drive), Qt::ElideRight, 230));
    detail->setToolTip(DriveSelectorModel::rowDetail(drive));
    texts->addWidget(detail);
    line->addLayout(texts, 1);
    // A push button works out its size from its own text and icon and ignores a layout inside it,
    // so without this the row would be too low for its two lines of text.
    row->setMinimumHeight(line->sizeHint().height());
    // The labels let the mouse through, so a click on the name or icon reaches the button beneath.
    // This must come after the last child is added, as it covers just the children that exist now.
    for (QWidget *part : row->findChildren<QWidget *>())
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    return row;
}

} // namespace

DriveSelectorView::DriveSelectorView(QWidget *parent)
    : DriveSelectorView(nullptr, parent)
{
}

// Without a model the view makes its own as a child.
DriveSelectorView::DriveSelectorView(DriveSelectorModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model ? model : new DriveSelectorModel(this))
{
    // A parentless model is adopted and deleted with the view, so it must be on the heap. One that
    // already has a parent stays with that parent and has to outlive the view.
    if (!m_model->parent())
        m_model->setParent(this);
    setMinimumSize(720, 520);
    build();
    connect(m_model, &DriveSelectorModel::changed, this, &DriveSelectorView::refresh);
    // Which volume came or went does not matter: the script's list is read again.
    auto *mounts = new MountWatcher(this);
    connect(mounts, &MountWatcher::mounted, m_model, &DriveSelectorModel::reloadForMountChange);
    connect(mounts, &MountWatcher::unmounted, m_model, &DriveSelectorModel::reloadForMountChange);
    refresh();
}

DriveSelectorModel &DriveSelectorView::model() const
{
    return *m_model;
}

// Null while no confirmation is open.
SwitchConfirmation *DriveSelectorView::confirmation() const
{
    return m_confirmation;
}

void DriveSelectorView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored. They do not trigger a new listing; a show made by the program does.
    if (!event->spontaneous())
        m_model->loadDrives();
}

// Runs once, from the constructor. It keeps members for the widgets that the refresh methods
// change later; the others stay as they are set here.
void DriveSelectorView::build()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(16, 12, 16, 12);
    header->setSpacing(8);
    header->addWidget(InspectorPalette::symbolLabel(
        u"externaldrive.connected.to.line.below"_s, 20, InspectorPalette::accent(this), this));
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(text(u"Choose External Drive"_s,
        InspectorPalette::font(this, 0, QFont::DemiBold),
        palette().color(QPalette::WindowText),
        this));
    titles->addWidget(text(u"Pick an external drive to use with Velmora."_s,
        InspectorPalette::font(this, -2),
        InspectorPalette::secondary(this),
        this));
    header->addLayout(titles);
    header->addStretch(1);
    auto *rescan = new QToolButton(this);
    rescan->setObjectName(u"rescan"_s);
    rescan->setAutoRaise(true);
    rescan->setIcon(SymbolImage::icon(u"arrow.clockwise"_s, palette().color(QPalette::ButtonText)));
    rescan->setToolTip(u"Rescan drives"_s);
    connect(rescan, &QToolButton::clicked, this, [this] { m_model->loadDrives(); });
    header->addWidget(rescan);
    column->addLayout(header);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *split = new QSplitter(Qt::Horizontal, this);
    // Neither pane can be dragged shut, so the list and the details both stay reachable.
    split->setChildrenCollapsible(false);
    auto *listPane = new QWidget(split);
    listPane->setObjectName(u"listPane"_s);
    listPane->setAutoFillBackground(true);
    listPane->setMinimumWidth(280);
    listPane->setMaximumWidth(380);
    auto *list = new QVBoxLayout(listPane);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    auto *listHeader = new QHBoxLayout;
    listHeader->setContentsMargins(14, 10, 14, 6);
    listHeader->addWidget(
        text(u"Available drives"_s, InspectorPalette::font(this, -2), InspectorPalette::secondary(this), listPane));
    listHeader->addStretch(1);
    m_scanning = DrivesStyle::busy(listPane);
    m_scanning->setObjectName(u"scanning"_s);
    listHeader->addWidget(m_scanning);
    list->addLayout(listHeader);

    // The order of the pages matters: index 0 is the rows and index 1 the empty state, and
    // refreshList picks them by number.
    m_listStack = new QStackedWidget(listPane);
    auto *rows = new QWidget;
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(10, 0, 10, 10);
    m_rows->setSpacing(6);
    // This stretch pushes the rows to the top and stays the last item of the layout; refreshList
    // relies on it being there.
    m_rows->addStretch(1);
    m_listStack->addWidget(scrolling(rows, m_listStack));
    auto *empty = new QWidget(m_listStack);
    empty->setObjectName(u"emptyState"_s);
    auto *emptyColumn = new QVBoxLayout(empty);
    emptyColumn->setSpacing(8);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(InspectorPalette::symbolLabel(
                               u"externaldrive.badge.questionmark"_s, 32, InspectorPalette::secondary(this), empty),
        0,
        Qt::AlignHCenter);
    emptyColumn->addWidget(text(u"No external drives mounted."_s,
                               InspectorPalette::font(this, -1),
                               InspectorPalette::secondary(this),
                               empty),
        0,
        Qt::AlignHCenter);
    emptyColumn->addWidget(text(u"Plug in a drive and click Rescan."_s,
                               InspectorPalette::font(this, -2),
                               InspectorPalette::secondary(this),
                               empty),
        0,
        Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    m_listStack->addWidget(empty);
    list->addWidget(m_listStack, 1);

    m_detail = new DriveDetailPane(m_model);
    QScrollArea *detailArea = scrolling(m_detail, split);
    detailArea->setMinimumWidth(360);
    split->addWidget(listPane);
    split->addWidget(detailArea);
    // Extra width goes to the detail pane, since the list keeps a stretch factor of 0 and is held
    // between 280 and 380 pixels.
    split->setStretchFactor(1, 1);
    // These are starting proportions: the splitter scales them when its width is not about 760.
    split->setSizes({ 320, 440 });
    column->addWidget(split, 1);
    column->addWidget(InspectorPalette::separatorLine(this));

    auto *bar = new QHBoxLayout;
    bar->setContentsMargins(16, 10, 16, 10);
    m_notice = text(u"Switching drives will rewrite ~/.velmora/velmora.conf"_s,
        InspectorPalette::font(this, -2),
        InspectorPalette::secondary(this),
        this);
    m_notice->setObjectName(u"rewriteNotice"_s);
    bar->addWidget(m_notice);
    bar->addStretch(1);
    auto *close = new QPushButton(u"Close"_s, this);
    close->setObjectName(u"close"_s);
    close->setAutoDefault(false);
    // The view is the content of a window, so the button closes the window around it and not just
    // this widget.
    connect(close, &QPushButton::clicked, this, [this] { window()->close(); });
    bar->addWidget(close);
    m_use = new QPushButton(this);
    m_use->setObjectName(u"useDrive"_s);
    m_use->setDefault(true);
    // Keeps the button from shrinking to the spinner's width when refreshActionBar empties its
    // text during a switch.
    m_use->setMinimumWidth(120);
    auto *useInside = new QHBoxLayout(m_use);
    useInside->setContentsMargins(8, 0, 8, 0);
    m_useSpinner = DrivesStyle::busy(m_use);
    useInside->addWidget(m_useSpinner, 0, Qt::AlignCenter);
    connect(m_use, &QPushButton::clicked, this, &DriveSelectorView::openConfirmation);
    bar->addWidget(m_use);
    column->addLayout(bar);
}

// Any model change repaints every part, so no part has to know what changed.
void DriveSelectorView::refresh()
{
    refreshList();
    m_detail->refresh();
    refreshActionBar();
    refreshConfirmation();
}

void DriveSelectorView::refreshList()
{
    m_scanning->setVisible(m_model->isScanning());
    // Takes out every item but the trailing stretch: with three rows the count goes from 4 to 1.
    // The rows go to DrivesStyle::retire instead of being deleted here, because a row's own click
    // may have led to this refresh. takeAt hands over the layout item, so that is deleted
    // separately.
    while (m_rows->count() > 1) {
        QLayoutItem *item = m_rows->takeAt(0);
        if (QWidget *row = item->widget())
            DrivesStyle::retire(row);
        delete item;
    }
    const QList<Drive> &drives = m_model->drives();
    int at = 0;
    for (const Drive &drive : drives) {
        QPushButton *row = driveRow(drive, m_model->selectedPath() == drive.path, m_rows->parentWidget());
        // The drive is captured by value, as the model's list may have been replaced by the time
        // the row is clicked.
        connect(row, &QPushButton::clicked, this, [this, drive] { m_model->select(drive); });
        // Inserting at a rising index keeps the model's order and leaves the stretch last.
        m_rows->insertWidget(at++, row);
    }
    // The empty state waits for the scan to end. During a first scan the rows page stays up,
    // blank, with the spinner above it, so nobody is told too early that there are no drives.
    m_listStack->setCurrentIndex(drives.isEmpty() && !m_model->isScanning() ? 1 : 0);
}

void DriveSelectorView::refreshActionBar()
{
    m_notice->setVisible(m_model->showsRewriteNotice());
    // The text makes way for the spinner, which sits in the middle of the same button.
    m_use->setText(m_model->isSwitching() ? QString() : u"Use This Drive"_s);
    m_useSpinner->setVisible(m_model->isSwitching());
    m_use->setEnabled(m_model->canUseSelectedDrive());
}

void DriveSelectorView::openConfirmation()
{
    // One confirmation at a time: a second request leaves the open box as it is.
    if (m_confirmation)
        return;
    auto *box = new SwitchConfirmation(this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    m_confirmation = box;
    // Fills the box before it is shown. m_confirmation has to be set first, since
    // refreshConfirmation returns at once when it is null.
    refreshConfirmation();
    // Runs for acceptance and rejection alike. The member is cleared before the model is called,
    // so a refresh set off by these calls does not write into the closing box.
    connect(box, &QDialog::finished, this, [this](int result) {
        m_confirmation = nullptr; // deleted on close
        m_model->setShowSwitchConfirm(false);
        // With the drive gone by now the switch finds no selection and does nothing.
        if (result == QDialog::Accepted)
            m_model->switchToSelectedDrive();
    });
    m_model->setShowSwitchConfirm(true);
    // open returns at once; the answer arrives later through finished.
    box->open();
}

// Also runs on every model change, so the wording of an open box follows the model. Does nothing
// when no box is open.
void DriveSelectorView::refreshConfirmation()
{
    if (!m_confirmation)
        return;
    m_confirmation->setContents(m_model->confirmationTitle(),
        m_model->switchConfirmationMessage(),
        m_model->confirmButtonTitle(),
        m_model->confirmButtonRole(m_model->selectedDrive()));
}
