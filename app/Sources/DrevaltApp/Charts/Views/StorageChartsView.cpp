/*
 * Builds a scrolling page of storage cards once, then keeps it current from three signals. The
 * model holds the range and zoom and computes captions, totals and top directories, while the
 * history and transfer stores hold the data beneath it. A change in either store runs
 * updateCards(), which refills the data-driven cards and finishes with updateState(); a change in
 * the model alone runs only updateState(), which sets captions, visibility and the range menu.
 * User input goes the other way, to the model or the history store, and comes back through those
 * signals. Showing the view asks both stores for fresh data.
 */
#include "Charts/Views/StorageChartsView.h"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "Charts/HistoryStore.h"
#include "Charts/StorageChartsModel.h"
#include "Charts/Views/ChartLegend.h"
#include "Charts/Views/ChartsPalette.h"
#include "Charts/Views/DirectoryRow.h"
#include "Charts/Views/FreeSpaceChart.h"
#include "Charts/Views/SavedChart.h"
#include "Charts/Views/TransferChart.h"
#include "Charts/Views/UsedVsFreeBody.h"
#include "Foundation/TransferEventStore.h"
#include "Platform/Formatters.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kMinimumWidth = 820;
constexpr int kMinimumHeight = 620;
constexpr int kEmptyTextWidth = 440;
constexpr int kEmptyHeight = 280;

// Makes a label in a fixed font and colour. Only the WindowText role, the one QLabel draws its
// text with, is changed in the copied palette; the other roles stay as inherited.
QLabel *text(const QString &content, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(content, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

// Makes a square icon label. The pixmap is requested at the parent's device pixel ratio so that it
// suits a high-density screen, and the fixed size keeps layouts from stretching the label.
QLabel *symbol(const QString &name, int size, const QColor &tint, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(SymbolImage::pixmap(name, QSize(size, size), tint, parent->devicePixelRatioF()));
    label->setFixedSize(size, size);
    return label;
}

} // namespace

namespace StorageChartsCards
{

// One card: a title, a caption and the content, on a rounded plate of the control colour.
class Card final : public QWidget
{
public:
    // Adding `content` to the column makes it a child of the card, whatever parent it was created
    // with, so the card deletes it. The caption starts empty and can be set at any time through
    // setCaption().
    Card(const QString &title, QWidget *content, QWidget *parent)
        : QWidget(parent)
        , m_title(title)
    {
        setObjectName(u"Card"_s);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(6);
        column->addWidget(text(title, ChartsPalette::font(*this, 11, QFont::DemiBold), ChartsPalette::primary(*this), this));
        m_caption = text(QString(), ChartsPalette::font(*this, 11), ChartsPalette::secondary(*this), this);
        m_caption->setWordWrap(true);
        column->addWidget(m_caption);
        column->addSpacing(6);
        column->addWidget(content);
    }

    const QString &title() const { return m_title; }
    void setCaption(const QString &caption) { m_caption->setText(caption); }
    QString caption() const { return m_caption->text(); }

protected:
    // Draws the plate behind the children, without an outline. The colour is read from the palette
    // at each paint, so a palette change shows at the next repaint.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(palette().color(QPalette::Base));
        painter.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    // Kept beside the label because cardTitles() and cardCaption() identify cards by it.
    QString m_title;
    QLabel *m_caption = nullptr;
};

} // namespace StorageChartsCards

using StorageChartsCards::Card;

StorageChartsView::StorageChartsView(QWidget *parent)
    : StorageChartsView(HistoryStore::shared(), TransferEventStore::shared(), parent)
{
}

// Creates a model of its own over the two stores. The delegated constructor has finished by the
// time the body runs, and only then does the view become the model's parent and so its owner.
StorageChartsView::StorageChartsView(HistoryStore &history, TransferEventStore &transfers, QWidget *parent)
    : StorageChartsView(*new StorageChartsModel(history, transfers), parent)
{
    m_model->setParent(this);
}

// The stores are taken from the model, so the view listens to the same data the model computes
// from. The model stays the caller's and must outlive the view. build() has to come first, since
// the update methods write to widgets it creates; the two closing calls fill the page from what
// the stores already hold, without loading anything.
StorageChartsView::StorageChartsView(StorageChartsModel &model, QWidget *parent)
    : QWidget(parent)
    , m_history(model.history())
    , m_transfers(model.transfers())
    , m_model(&model)
{
    setObjectName(u"StorageChartsView"_s);
    setMinimumSize(kMinimumWidth, kMinimumHeight);
    build();
    connect(m_model, &StorageChartsModel::changed, this, &StorageChartsView::updateState);
    connect(&m_history, &HistoryStore::changed, this, &StorageChartsView::updateCards);
    connect(&m_transfers, &TransferEventStore::eventsChanged, this, &StorageChartsView::updateCards);
    updateState();
    updateCards();
}

StorageChartsView::~StorageChartsView() = default;

void StorageChartsView::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(u"ChartsScroll"_s);
    // The content follows the width of the viewport, and with the horizontal bar switched off the
    // cards have to fit in that width. The minimum width set in the constructor keeps it from
    // getting too narrow.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(scroll);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(20);

    // Header.
    auto *header = new QHBoxLayout();
    header->setSpacing(10);
    header->addWidget(symbol(u"chart.xyaxis.line"_s, 18, ChartsPalette::accent(*this), content), 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(1);
    titles->addWidget(text(u"Storage Charts"_s, ChartsPalette::font(*this, 13, QFont::DemiBold), ChartsPalette::primary(*this), content));
    m_caption = text(QString(), ChartsPalette::font(*this, 11), ChartsPalette::secondary(*this), content);
    m_caption->setObjectName(u"HeaderCaption"_s);
    titles->addWidget(m_caption);
    header->addLayout(titles);
    header->addStretch(1);
    m_refresh = new QPushButton(SymbolImage::icon(u"arrow.clockwise"_s, ChartsPalette::primary(*this)), u"Refresh"_s, content);
    m_refresh->setObjectName(u"RefreshButton"_s);
    m_refresh->setFont(ChartsPalette::font(*this, 11));
    // Reloads the history only; the transfers are refreshed in showEvent(). The cards are redrawn
    // when the store emits changed, not by this handler.
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_history.load(); });
    header->addWidget(m_refresh, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // The empty state.
    m_empty = new QWidget(content);
    m_empty->setObjectName(u"EmptyState"_s);
    m_empty->setMinimumHeight(kEmptyHeight);
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setContentsMargins(20, 20, 20, 20);
    emptyColumn->setSpacing(10);
    emptyColumn->addStretch(1);
    emptyColumn->addWidget(symbol(u"calendar.badge.clock"_s, 36, ChartsPalette::secondary(*this), m_empty), 0, Qt::AlignHCenter);
    emptyColumn->addWidget(text(u"Not enough data yet"_s, ChartsPalette::font(*this, 13, QFont::DemiBold), ChartsPalette::primary(*this), m_empty),
        0,
        Qt::AlignHCenter);
    QLabel *explain = text(
        u"Velmora writes one snapshot per hour. Charts unlock after the second snapshot — check back in an hour. Snapshots are stored at ~/.velmora/state/history.ndjson."_s,
        ChartsPalette::font(*this, 12),
        ChartsPalette::secondary(*this),
        m_empty);
    explain->setWordWrap(true);
    explain->setAlignment(Qt::AlignHCenter);
    // A fixed width, so that the wrapped lines get the height they need.
    explain->setFixedWidth(kEmptyTextWidth);
    emptyColumn->addWidget(explain, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    column->addWidget(m_empty);

    // The cards.
    m_cards = new QWidget(content);
    m_cards->setObjectName(u"Cards"_s);
    auto *cards = new QVBoxLayout(m_cards);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(20);

    // The range picker, legend, chart and zoom notice share one container because a card takes a
    // single content widget. The two build functions create their widgets under the view, and
    // adding them to this layout moves them into the container.
    auto *freeSpace = new QWidget(m_cards);
    auto *freeColumn = new QVBoxLayout(freeSpace);
    freeColumn->setContentsMargins(0, 0, 0, 0);
    freeColumn->setSpacing(8);
    freeColumn->addWidget(buildRangePicker(), 0, Qt::AlignHCenter);
    freeColumn->addWidget(new ChartLegend(
        { { u"Internal"_s, ChartsPalette::blue() }, { u"NVMe"_s, ChartsPalette::green() } }, 12, 8, freeSpace));
    // This chart and the savings chart get the model itself, so updateCards() pushes no data to
    // them, unlike the transfer charts and the used-versus-free body.
    m_freeSpace = new FreeSpaceChart(*m_model, freeSpace);
    freeColumn->addWidget(m_freeSpace);
    freeColumn->addWidget(buildZoomNotice());
    m_freeSpaceCard = new Card(u"Free space over time"_s, freeSpace, m_cards);

    m_saved = new SavedChart(*m_model, m_cards);
    auto *savedCard = new Card(u"Cumulative space saved"_s, m_saved, m_cards);
    savedCard->setCaption(u"Lifetime total from this Mac. Decimal GB."_s);

    m_usedVsFree = new UsedVsFreeBody(m_cards);
    m_usedCard = new Card(u"Used vs free — latest snapshot"_s, m_usedVsFree, m_cards);

    auto *directories = new QWidget(m_cards);
    m_directoryRows = new QVBoxLayout(directories);
    m_directoryRows->setContentsMargins(0, 4, 0, 0);
    m_directoryRows->setSpacing(8);
    m_directoriesCard = new Card(u"Top monitored directories"_s, directories, m_cards);
    m_directoriesCard->setCaption(u"From today's snapshot, decimal MB."_s);

    m_out = new TransferChart(TransferDirection::Out, m_cards);
    auto *outCard = new Card(u"Data transferred OUT — daily by service"_s, m_out, m_cards);
    // The number of days here is plain text. The real window comes from
    // StorageChartsModel::kTransferDays in updateCards(), so a change there needs this caption and
    // the one below changed too.
    outCard->setCaption(u"Leaving the boot disk (Internal → NVMe or Cloud). Last 30 days."_s);
    m_in = new TransferChart(TransferDirection::In, m_cards);
    auto *inCard = new Card(u"Data transferred IN — daily by service"_s, m_in, m_cards);
    inCard->setCaption(u"Returning to the boot disk (NVMe or Cloud → Internal). Last 30 days."_s);

    // This order is both the order on the page and the order cardTitles() reports. A card left out
    // of the list would not be laid out or found by its title.
    m_cardList = { m_freeSpaceCard, savedCard, m_usedCard, m_directoriesCard, outCard, inCard };
    for (Card *card : std::as_const(m_cardList))
        cards->addWidget(card);
    column->addWidget(m_cards);
    column->addStretch(1);
}

// Builds a tool button whose face is a layout of icon, range label and chevron rather than the
// button's own text. The label stays empty until updateRangeMenu() fills it and sizes the button.
QWidget *StorageChartsView::buildRangePicker()
{
    m_picker = new QToolButton(this);
    m_picker->setObjectName(u"RangePicker"_s);
    m_picker->setPopupMode(QToolButton::InstantPopup);
    m_picker->setAutoRaise(true);
    const QColor accent = ChartsPalette::accent(*this);
    // The tint is the accent colour at alpha 26 of 255, about 10 percent. The selectors name this
    // button's object name, so they must change along with it. The built-in menu indicator is
    // hidden because the layout supplies its own chevron.
    m_picker->setStyleSheet(QString(u"QToolButton#RangePicker { border: none; border-radius: 6px; background: rgba(%1, %2, %3, 26); }"
                                    u" QToolButton#RangePicker::menu-indicator { image: none; width: 0; }"_s)
                                .arg(accent.red())
                                .arg(accent.green())
                                .arg(accent.blue()));
    auto *row = new QHBoxLayout(m_picker);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(4);
    row->addWidget(symbol(u"calendar"_s, 11, ChartsPalette::primary(*this), m_picker), 0, Qt::AlignVCenter);
    m_pickerLabel = text(QString(), ChartsPalette::font(*this, 12, QFont::DemiBold), ChartsPalette::primary(*this), m_picker);
    m_pickerLabel->setObjectName(u"RangeLabel"_s);
    row->addWidget(m_pickerLabel, 0, Qt::AlignVCenter);
    row->addWidget(symbol(u"chevron.down"_s, 9, ChartsPalette::secondary(*this), m_picker), 0, Qt::AlignVCenter);
    // The labels cover the button, so they let mouse events through; otherwise a click on the text
    // or an icon would not open the menu.
    for (QLabel *label : m_picker->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_menu = new QMenu(m_picker);
    m_menu->setObjectName(u"RangeMenu"_s);
    auto *group = new QActionGroup(m_menu);
    group->setExclusive(true);
    const QList<QList<ChartTimeRange>> &groups = ChartTimeRanges::menuGroups();
    for (qsizetype i = 0; i < groups.size(); ++i) {
        if (i > 0)
            m_menu->addSeparator();
        for (const ChartTimeRange range : groups.at(i)) {
            QAction *action = m_menu->addAction(ChartTimeRanges::label(range));
            action->setCheckable(true);
            // The raw value is what updateRangeMenu() compares to find the entry to check.
            action->setData(rawValue(range));
            group->addAction(action);
            // Uses triggered, which fires on a user's choice but not on setChecked().
            // updateRangeMenu() can therefore move the check mark without calling selectRange()
            // again.
            connect(action, &QAction::triggered, this, [this, range] { m_model->selectRange(range); });
        }
    }
    m_picker->setMenu(m_menu);
    return m_picker;
}

QWidget *StorageChartsView::buildZoomNotice()
{
    m_zoomNotice = new QWidget(this);
    m_zoomNotice->setObjectName(u"ZoomNotice"_s);
    auto *row = new QHBoxLayout(m_zoomNotice);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(6);
    const QColor secondary = ChartsPalette::secondary(*this);
    row->addWidget(symbol(u"arrow.up.left.and.arrow.down.right"_s, 10, secondary, m_zoomNotice), 0, Qt::AlignVCenter);
    row->addWidget(text(u"Drag-zoomed. Double-click the chart to reset."_s, ChartsPalette::font(*this, 10), secondary, m_zoomNotice),
        0,
        Qt::AlignVCenter);
    row->addStretch(1);
    m_resetZoom = new QPushButton(u"Reset zoom"_s, m_zoomNotice);
    m_resetZoom->setObjectName(u"ResetZoom"_s);
    m_resetZoom->setFont(ChartsPalette::font(*this, 10));
    connect(m_resetZoom, &QPushButton::clicked, this, [this] { m_model->clearZoom(); });
    row->addWidget(m_resetZoom, 0, Qt::AlignVCenter);
    return m_zoomNotice;
}

void StorageChartsView::updateState()
{
    m_caption->setText(m_model->headerCaption());
    // Two snapshots are the least that unlock the cards: with 0 or 1 the empty state shows, with 2
    // the cards replace it. Both are set from one flag, so exactly one of them is showing.
    const bool enough = m_history.snapshots().size() >= 2;
    m_empty->setVisible(!enough);
    m_cards->setVisible(enough);
    m_freeSpaceCard->setCaption(m_model->freeSpaceCaption());
    m_zoomNotice->setVisible(m_model->isZoomed());
    updateRangeMenu();
}

void StorageChartsView::updateRangeMenu()
{
    m_pickerLabel->setText(ChartTimeRanges::label(m_model->range()));
    // QToolButton's own size hint ignores a layout placed inside it, so the size is taken from the
    // layout. This comes after the text is set because range labels differ in width.
    m_picker->setFixedSize(m_picker->layout()->sizeHint());
    const QString selected = rawValue(m_model->range());
    for (QAction *action : m_menu->actions()) {
        // Separators are actions of the menu too, and this test skips them.
        if (action->isCheckable())
            action->setChecked(action->data().toString() == selected);
    }
}

// Refills everything that depends on stored data. Card visibility set here is separate from that
// of the container: with exactly one snapshot the used-versus-free card is marked visible, yet it
// stays unseen because updateState() hides the container.
void StorageChartsView::updateCards()
{
    const std::optional<HistorySnapshot> latest = m_history.latest();
    m_usedCard->setVisible(latest.has_value());
    if (latest) {
        m_usedCard->setCaption(
            Formatters::dateTimeFormatter(DateTimeFormatter::Style::Medium, DateTimeFormatter::Style::None).string(latest->ts));
        m_usedVsFree->setSnapshot(*latest);
    }
    m_directoriesCard->setVisible(latest && !latest->dirsMB.isEmpty());
    // takeAt() returns null once the layout is empty, which ends the loop. A layout item does not
    // own its widget, so both are deleted, the widget first because it is reached through the
    // item. Deleting at once rather than later also keeps old rows out of directoryRows().
    while (QLayoutItem *item = m_directoryRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const StorageChartsModel::TopDirectories top = m_model->topDirectories();
    // The rows all get the same scale, so their values are shown against one common reference.
    for (const auto &[name, megabytes] : top.entries)
        m_directoryRows->addWidget(new DirectoryRow(name, megabytes, top.scale, m_directoryRows->parentWidget()));

    // The time is read once so that both transfer charts cover the same window. If the start date
    // cannot be computed, the start falls back to now and the window has no length.
    const QDateTime now = m_model->now();
    const QDateTime since = ChartTimeRanges::daysBefore(now, StorageChartsModel::kTransferDays, m_model->calendar()).value_or(now);
    m_out->setTotals(m_model->dailyTotals(TransferDirection::Out), since, now);
    m_in->setTotals(m_model->dailyTotals(TransferDirection::In), since, now);
    // Needed here as well because a store change can alter the snapshot count, and with it the
    // choice between empty state and cards, without the model emitting changed.
    updateState();
}

// Runs at every show, including those the window system causes, such as restoring a minimised
// window. Results arrive through the store signals connected in the constructor.
void StorageChartsView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_history.load();
    m_transfers.refresh();
}

StorageChartsModel &StorageChartsView::model() const
{
    return *m_model;
}

QString StorageChartsView::headerCaption() const
{
    return m_caption->text();
}

bool StorageChartsView::showsEmptyState() const
{
    // isVisibleTo() tells whether the widget would show if this view did, so the answer is right
    // even while the view itself is off screen. The other visibility queries below rely on the
    // same.
    return m_empty->isVisibleTo(this);
}

QStringList StorageChartsView::cardTitles() const
{
    QStringList titles;
    if (!m_cards->isVisibleTo(this))
        return titles;
    for (const Card *card : m_cardList) {
        if (card->isVisibleTo(this))
            titles.append(card->title());
    }
    return titles;
}

// An empty result can mean an unknown title, a hidden card or a card whose caption is empty; the
// caller cannot tell these apart.
QString StorageChartsView::cardCaption(const QString &title) const
{
    for (const Card *card : m_cardList) {
        if (card->title() == title && card->isVisibleTo(this) && m_cards->isVisibleTo(this))
            return card->caption();
    }
    return QString();
}

QToolButton *StorageChartsView::rangePicker() const
{
    return m_picker;
}

QString StorageChartsView::rangePickerLabel() const
{
    return m_pickerLabel->text();
}

QMenu *StorageChartsView::rangeMenu() const
{
    return m_menu;
}

QPushButton *StorageChartsView::refreshButton() const
{
    return m_refresh;
}

bool StorageChartsView::showsZoomNotice() const
{
    return m_zoomNotice->isVisibleTo(this);
}

QPushButton *StorageChartsView::resetZoomButton() const
{
    return m_resetZoom;
}

FreeSpaceChart *StorageChartsView::freeSpaceChart() const
{
    return m_freeSpace;
}

SavedChart *StorageChartsView::savedChart() const
{
    return m_saved;
}

UsedVsFreeBody *StorageChartsView::usedVsFree() const
{
    return m_usedVsFree;
}

QList<DirectoryRow *> StorageChartsView::directoryRows() const
{
    // Read from the widget tree rather than a stored list, so it reflects the latest
    // updateCards(). Rows are returned even while their card is hidden.
    return m_cards->findChildren<DirectoryRow *>();
}

TransferChart *StorageChartsView::transferChart(TransferDirection direction) const
{
    return direction == TransferDirection::Out ? m_out : m_in;
}
