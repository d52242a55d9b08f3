/*
 * Lays out the filter bar, a scrolling run of chips and an empty-state message over a painted
 * background, and keeps them in step with the store. Most of the work is in rebuild, which runs on
 * store and filter changes, reuses chips by scrap id and shows the message when nothing passes. A
 * focus change goes through refocus, which touches the existing chips only. The two filter sets
 * live here and are handed to the bar; this class reads them but does not change them itself.
 */
#include "JunkCurtain/Views/JunkCurtainView.h"

#include <algorithm>
#include <cmath>

#include <QBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVariant>

#include "Junk/JunkSettings.h"
#include "Junk/JunkStore.h"
#include "JunkCurtain/JunkCurtainSelection.h"
#include "JunkCurtain/Views/CurtainFilterBar.h"
#include "JunkCurtain/Views/CurtainScroll.h"
#include "JunkCurtain/Views/CurtainVibrancy.h"
#include "Platform/UserDefaults.h"
#include "Platform/Views/SymbolImage.h"
#include "Ruzoda/RuzodaManager.h"

using namespace Qt::StringLiterals;

namespace
{

// The bar's fixed height on the right edge, and below it its fixed width at the top; the holder's
// margins come on top of these.
constexpr int kRightBarHeight = 70;
constexpr int kTopBarWidth = 138;
// Half the gap between chips lies inside each chip, as room for its growth.
constexpr int kChipGap = 2 * CurtainChip::kAlongMargin;

// The strip is a dark heads-up surface whatever the desktop's colours: light words on it.
QPalette stripPalette(QPalette palette)
{
    palette.setColor(QPalette::Window, QColor(40, 40, 44));
    palette.setColor(QPalette::WindowText, QColor(242, 242, 247));
    palette.setColor(QPalette::Text, QColor(242, 242, 247));
    palette.setColor(QPalette::Button, QColor(72, 72, 78));
    palette.setColor(QPalette::ButtonText, QColor(242, 242, 247));
    palette.setColor(QPalette::Base, QColor(88, 88, 94));
    palette.setColor(QPalette::PlaceholderText, QColor(168, 168, 174));
    return palette;
}

} // namespace

// The store and the selection are held by reference, so both must outlive the view. The order
// matters: rebuild uses the bar, the scroll container, the chip layout and the empty-state labels,
// so it comes last, once all of them exist.
JunkCurtainView::JunkCurtainView(JunkCurtain::Edge edge,
    double topInset,
    double zoomGutter,
    Actions actions,
    JunkStore &store,
    JunkCurtainSelection &selection,
    CurtainChip::FetchFile fetchFile,
    QWidget *parent)
    : QWidget(parent)
    , m_edge(edge)
    , m_topInset(topInset)
    , m_zoomGutter(zoomGutter)
    , m_actions(std::move(actions))
    , m_store(store)
    , m_selection(selection)
    , m_fetchFile(std::move(fetchFile))
    , m_background(new CurtainVibrancy(this))
{
    // Filled in before the closing rebuild, which hands m_fetchFile to each chip it makes.
    if (!m_fetchFile) {
        m_fetchFile = [](const QString &peer, const QString &fileID, const JunkItem &scrap) {
            RuzodaManager::shared().fetchOfferedFile(peer, fileID, scrap);
        };
    }
    setAttribute(Qt::WA_TranslucentBackground);
    // Set before the empty-state label further down reads its PlaceholderText; rebuild tints the
    // icon with the same role.
    setPalette(stripPalette(palette()));
    const bool right = edge == JunkCurtain::Edge::Right;
    m_background->setCornerRadius(right ? 14 : 0);
    m_background->lower();

    m_bar = new CurtainFilterBar(edge, m_onlyFilters, m_hiddenFilters, m_actions.onOpenWindow, m_actions.onNewNote);
    m_barHolder = new QWidget;
    auto *barLayout = new QVBoxLayout(m_barHolder);
    barLayout->setSpacing(0);
    barLayout->addWidget(m_bar);
    if (right) {
        m_bar->setFixedHeight(kRightBarHeight);
        // The gutter lies to the left of a right-edge strip and below a top one. With a gutter of
        // 40 and a top inset of 24, the bar here starts 48 from the left and 30 from the top.
        barLayout->setContentsMargins(int(zoomGutter) + 8, int(topInset) + 6, 8, 0);
    } else {
        m_bar->setFixedWidth(kTopBarWidth);
        barLayout->setContentsMargins(0, int(topInset) + 6, 6, int(zoomGutter) + 6);
    }

    m_chipColumn = new QWidget;
    // The casts give both branches of the conditional one type, as pointers to the two layout
    // classes do not convert to each other.
    m_chipLayout = right ? static_cast<QBoxLayout *>(new QVBoxLayout(m_chipColumn))
                         : static_cast<QBoxLayout *>(new QHBoxLayout(m_chipColumn));
    m_chipLayout->setSpacing(0);
    m_chipLayout->setAlignment(right ? Qt::AlignVCenter : Qt::AlignHCenter);
    m_scroll = new CurtainScroll(right ? Qt::Vertical : Qt::Horizontal, m_chipColumn);

    m_empty = new QWidget;
    auto *emptyLayout = new QVBoxLayout(m_empty);
    // Clear of the gutter a zoomed chip grows into, as the bar is: without a compositor the
    // window leaves the gutter out, and a text there would lose its start.
    if (right)
        emptyLayout->setContentsMargins(int(zoomGutter) + 8, 0, 8, 0);
    else
        emptyLayout->setContentsMargins(8, 0, 8, int(zoomGutter));
    emptyLayout->setSpacing(4);
    emptyLayout->addStretch();
    m_emptyIcon = new QLabel;
    m_emptyIcon->setAlignment(Qt::AlignCenter);
    m_emptyText = new QLabel;
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    QFont caption2 = m_emptyText->font();
    caption2.setPixelSize(10);
    m_emptyText->setFont(caption2);
    QPalette secondary = m_emptyText->palette();
    secondary.setColor(QPalette::WindowText, palette().color(QPalette::PlaceholderText));
    m_emptyText->setPalette(secondary);
    emptyLayout->addWidget(m_emptyIcon);
    emptyLayout->addWidget(m_emptyText);
    emptyLayout->addStretch();

    QBoxLayout *layout = right ? static_cast<QBoxLayout *>(new QVBoxLayout(this))
                               : static_cast<QBoxLayout *>(new QHBoxLayout(this));
    layout->setContentsMargins(0, 0, 0, 0);
    if (right) {
        layout->setSpacing(6);
        layout->addWidget(m_barHolder);
        // The scroll container and the message have the same stretch, and rebuild shows just one
        // of them, so that one takes all the room the bar leaves.
        layout->addWidget(m_scroll, 1);
        layout->addWidget(m_empty, 1);
    } else {
        layout->setSpacing(8);
        layout->addWidget(m_scroll, 1);
        layout->addWidget(m_empty, 1);
        layout->addWidget(m_barHolder);
    }

    connect(&m_store, &JunkStore::itemsChanged, this, &JunkCurtainView::rebuild);
    connect(m_bar, &CurtainFilterBar::filtersChanged, this, &JunkCurtainView::rebuild);
    connect(&m_selection, &JunkCurtainSelection::focusIDChanged, this, &JunkCurtainView::refocus);
    refreshBackground();
    rebuild();
}

double JunkCurtainView::bgOpacitySetting()
{
    const QVariant stored = UserDefaults::shared().value(QString::fromLatin1(kBgOpacityKey));
    const int type = stored.typeId();
    // Tested by type because QVariant would also convert a string or a bool: a stored text "0.5"
    // gives the default here. Of the numbers, 1.7 is held as 1, and NaN gives the default.
    if (type != QMetaType::Double && type != QMetaType::LongLong && type != QMetaType::Int)
        return kDefaultBgOpacity;
    const double value = stored.toDouble();
    return std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : kDefaultBgOpacity;
}

JunkCurtain::Edge JunkCurtainView::edge() const
{
    return m_edge;
}

const JunkFilterSet &JunkCurtainView::onlyFilters() const
{
    return m_onlyFilters;
}

const JunkFilterSet &JunkCurtainView::hiddenFilters() const
{
    return m_hiddenFilters;
}

QList<JunkItem> JunkCurtainView::shownItems() const
{
    return m_shown;
}

QList<CurtainChip *> JunkCurtainView::chips() const
{
    // m_chips is a hash without an order, so the order comes from m_shown. Once rebuild has run,
    // each shown id has its chip and the lookup gives no null.
    QList<CurtainChip *> ordered;
    for (const JunkItem &item : m_shown)
        ordered.append(m_chips.value(item.id));
    return ordered;
}

CurtainChip *JunkCurtainView::chip(const QUuid &id) const
{
    // Null for a scrap that the filters hide or the store no longer has.
    return m_chips.value(id);
}

CurtainFilterBar *JunkCurtainView::filterBar() const
{
    return m_bar;
}

CurtainScroll *JunkCurtainView::scroll() const
{
    return m_scroll;
}

CurtainVibrancy *JunkCurtainView::background() const
{
    return m_background;
}

bool JunkCurtainView::showsEmptyState() const
{
    // Goes by the filtered list, not by widget visibility, so it answers rightly before the view
    // has been shown.
    return m_shown.isEmpty();
}

QString JunkCurtainView::emptySymbol() const
{
    return showsEmptyState() ? m_emptySymbol : QString();
}

QString JunkCurtainView::emptyText() const
{
    return showsEmptyState() ? m_emptyText->text() : QString();
}

int JunkCurtainView::barTopPadding() const
{
    // Reads the bar's current geometry, so it holds only once the layouts have been run.
    return m_bar->mapTo(this, QPoint(0, 0)).y();
}

void JunkCurtainView::refreshBackground()
{
    m_background->setOpacity(bgOpacitySetting());
    // setOpacity returns early when the value is unchanged, yet the painted alpha also depends on
    // compositing, so a repaint is asked for in any case.
    m_background->update();
}

void JunkCurtainView::rebuild()
{
    const QList<JunkItem> &items = m_store.items();
    // The bar gets the whole list, not the filtered one. `items` also serves below to tell an
    // empty store from filters that let nothing through.
    m_bar->setItems(items);
    m_shown = CurtainFilters::filtered(items, m_onlyFilters, m_hiddenFilters);

    // Chips are kept by scrap, so a chip whose own click changed the store lives on.
    QHash<QUuid, CurtainChip *> kept;
    const bool twoFingerDelete = JunkSettings::boolValue(QString::fromLatin1(kTwoFingerDeleteKey), true);
    const std::optional<QUuid> focus = m_selection.focusID();
    // Deleting a layout item leaves its widget alive: the chips remain children of m_chipColumn
    // and are added again below in the new order.
    while (m_chipLayout->count() > 0)
        delete m_chipLayout->takeAt(0);
    for (const JunkItem &item : std::as_const(m_shown)) {
        // Taking the chip out of the old map means that whatever is still in m_chips after the
        // loop is no longer shown. A null result means the scrap is new to the strip and needs a
        // chip.
        CurtainChip *chip = m_chips.take(item.id);
        if (chip) {
            chip->setItem(item);
        } else {
            CurtainChip::Actions actions;
            actions.onCopy = m_actions.onCopy;
            actions.onPreview = m_actions.onPreview;
            actions.onDelete = [this](const JunkItem &scrap) { m_store.remove(scrap.id); };
            chip = new CurtainChip(
                m_store, item, m_edge, actions, m_fetchFile, focus == item.id, twoFingerDelete, m_chipColumn);
        }
        chip->setFocused(focus == item.id);
        // Without an alignment a chip fills the column's width, which placeChipMargins counts on;
        // in the top row it is centred across the strip instead.
        const Qt::Alignment along = m_edge == JunkCurtain::Edge::Right ? Qt::Alignment() : Qt::AlignVCenter;
        m_chipLayout->addWidget(chip, 0, along);
        chip->show();
        kept.insert(item.id, chip);
    }
    // What is left has gone from the strip; a chip may be mid-click, so it goes later.
    for (CurtainChip *gone : std::as_const(m_chips)) {
        // Deletion waits for the event loop, and a chip outside the layout would until then stay
        // visible at its old place.
        gone->hide();
        gone->deleteLater();
    }
    m_chips = kept;

    const bool none = m_shown.isEmpty();
    m_emptySymbol = items.isEmpty() ? u"tray"_s : u"line.3.horizontal.decrease.circle"_s;
    m_emptyText->setText(items.isEmpty() ? tr("Junk is empty — copy something and it'll show up here.")
                                         : tr("No matching scraps"));
    m_emptyIcon->setPixmap(SymbolImage::pixmap(
        m_emptySymbol, QSize(16, 16), palette().color(QPalette::PlaceholderText), devicePixelRatioF()));
    m_scroll->setVisible(!none);
    m_empty->setVisible(none);
    placeChipMargins();
    // Chips stand where they are shown at once, for the next click.
    m_chipLayout->activate();
}

void JunkCurtainView::refocus()
{
    // An empty focus equals no key, so the loop then clears the mark from every chip. Setting all
    // of them saves keeping track of which chip had it before.
    const std::optional<QUuid> focus = m_selection.focusID();
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it)
        it.value()->setFocused(focus == it.key());
    m_scroll->setFocusID(focus);
}

void JunkCurtainView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBackground();
    placeChipMargins();
}

void JunkCurtainView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The setting is read again at each show, so a change made while the curtain was hidden is
    // picked up here.
    refreshBackground();
}

void JunkCurtainView::placeBackground()
{
    m_background->setGeometry(rect());
    // The background widget spans the whole view and only its fill is cut back from the gutter. On
    // the right edge, a view 200 wide with a gutter of 40 is filled from x = 40 to 200; at the
    // top, one 150 high is filled from y = 0 to 110.
    QRectF strip = rect();
    if (m_edge == JunkCurtain::Edge::Right)
        strip.setLeft(m_zoomGutter);
    else
        strip.setBottom(height() - m_zoomGutter);
    m_background->setStrip(strip);
    m_background->lower();
}

void JunkCurtainView::placeChipMargins()
{
    // Runs on resize as well as from rebuild, because the leading margin on the right edge depends
    // on the view's width. At the top the bottom margin is the gutter plus 2 less 26, held at 0 or
    // more: a gutter of 48 gives 24, one of 20 gives 0.
    if (m_edge == JunkCurtain::Edge::Right) {
        // The chips' faces start zoomGutter + 8 from the leading side; the chip widgets begin
        // earlier by the room their faces grow into (a fifth of their width).
        // The container spans the view's whole width.
        const double width = this->width();
        const double growth = 1 - 1 / CurtainChip::kGrownScale;
        // Solves leading + growth * (width - 8 - leading) = gutter + 8 for the margin. With a
        // growth of 0.2, a gutter of 48 and a width of 208 it is (56 - 40) / 0.8 = 20: the chip is
        // then 180 wide and its face starts at 20 + 36 = 56. At a width of 308 the result would be
        // negative, so 0 is used.
        const double leading = std::max(0.0, (m_zoomGutter + 8 - growth * (width - 8)) / (1 - growth));
        // The first and last chips carry half a gap inside themselves, so it is taken off here and
        // the faces keep 10 above and 12 below.
        m_chipLayout->setContentsMargins(
            int(std::lround(leading)), 10 - kChipGap / 2, 8, 12 - kChipGap / 2);
    } else {
        // The faces grow downwards by a quarter of their height, into the gutter.
        m_chipLayout->setContentsMargins(
            14 - kChipGap / 2, int(m_topInset) + 5, 14 - kChipGap / 2, std::max(0, int(m_zoomGutter) + 2 - 26));
    }
}
