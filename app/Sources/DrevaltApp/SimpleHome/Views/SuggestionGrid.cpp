/*
 * Fills the Home suggestions with placeholder tiles or feature chips and arranges them in columns.
 * The model's and accounts' signals lead to rebuild, which works out the wanted content, compares
 * it with what is shown and replaces the cells if they differ. Hovering or pinning an info button
 * takes a lighter path through showInfoOpen, which keeps the chips. Geometry is set by hand in
 * layOut, with no QLayout on the grid, and heightForWidth repeats the same calculation so that the
 * parent's layout reserves the height layOut will use. Placeholders come before chips in both the
 * heights and the placing, and that order must stay the same.
 */
#include "SimpleHome/Views/SuggestionGrid.h"

#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "Cloud/RemoteManager.h"
#include "Foundation/Views/Spinner.h"
#include "SimpleHome/HomeHost.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/SuggestionGridLayout.h"
#include "Foundation/Views/CardPalette.h"
#include "SimpleHome/Views/SimpleFeatureChip.h"

using namespace Qt::StringLiterals;

namespace
{

// A chip's widget is larger than its cell by these margins. The grid takes them off its width,
// shifts the cells by them and adds them back around a chip, so that chips at the border still fit
// inside the grid.
const QMargins kOverhang = SimpleFeatureChip::kOverhang;

// A tile that holds a chip's place while the plan is worked out.
class PlaceholderTile final : public QWidget
{
public:
    explicit PlaceholderTile(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"SuggestionPlaceholder"_s);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(8);
        // Leaves 70 for the shapes drawn in paintEvent: the 34 square, a gap of 8, the 11 bar, a
        // gap of 8 and the 9 bar. They end at 14 + 70 = 84, and the stretch pushes the loading row
        // to the bottom. Change both places together.
        column->addSpacing(34 + 8 + 11 + 8 + 9);
        column->addStretch(1);
        auto *loading = new QHBoxLayout();
        loading->setSpacing(6);
        auto *spinner = new Spinner(10, this);
        spinner->setColour(CardPalette::secondary(*this));
        loading->addWidget(spinner, 0, Qt::AlignVCenter);
        QLabel *text = CardPalette::plainLabel(
            u"Loading\u2026"_s, CardPalette::font(10, QFont::Normal), CardPalette::secondary(*this), false, this);
        loading->addWidget(text, 0, Qt::AlignVCenter);
        loading->addStretch(1);
        column->addLayout(loading);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor primary = CardPalette::primary(*this);
        const QRectF card(rect());
        QPainterPath tile;
        tile.addRoundedRect(card, 14, 14);
        painter.fillPath(tile, palette().color(QPalette::Base));
        QPainterPath edge;
        edge.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
        painter.strokePath(edge, QPen(CardPalette::withAlpha(primary, 0.06), 1));
        const auto bar = [&](const QRectF &box, double radius, double alpha) {
            QPainterPath path;
            path.addRoundedRect(box, radius, radius);
            painter.fillPath(path, CardPalette::withAlpha(primary, alpha));
        };
        bar(QRectF(14, 14, 34, 34), 9, 0.06);
        bar(QRectF(14, 14 + 34 + 8, 80, 11), 4, 0.06);
        bar(QRectF(14, 14 + 34 + 8 + 11 + 8, card.width() - 28, 9), 4, 0.05);
    }
};

} // namespace

SuggestionGrid::SuggestionGrid(HomeScreen &screen, QWidget *parent)
    : QWidget(parent)
    , m_screen(screen)
{
    setObjectName(u"SuggestionGrid"_s);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth, and the grid would not get
    // taller when narrowing leaves fewer columns.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    SimpleHomeModel &model = screen.model();
    connect(&model, &SimpleHomeModel::planChanged, this, &SuggestionGrid::rebuild);
    // The Big Apps subtitle carries the figures.
    connect(&model, &SimpleHomeModel::bigAppsChanged, this, &SuggestionGrid::rebuild);
    connect(&screen.remotes(), &RemoteManager::remotesChanged, this, &SuggestionGrid::rebuild);
    connect(&screen, &HomeScreen::hoveredActionChanged, this, &SuggestionGrid::showInfoOpen);
    connect(&screen, &HomeScreen::pinnedActionChanged, this, &SuggestionGrid::showInfoOpen);
    // The signals report later changes, so the present state is shown here. The width is not final
    // yet; resizeEvent lays the cells out again.
    rebuild();
}

QColor SuggestionGrid::tintColour(HomeScreen::ChipTint tint)
{
    switch (tint) {
    case HomeScreen::ChipTint::Indigo:
        return QColor(88, 86, 214);
    case HomeScreen::ChipTint::Pink:
        return QColor(255, 45, 85);
    case HomeScreen::ChipTint::Mint:
        return QColor(0, 199, 190);
    case HomeScreen::ChipTint::Cyan:
        return QColor(50, 173, 230);
    case HomeScreen::ChipTint::Orange:
        return QColor(255, 149, 0);
    }
    // Blue for a tint that has no case above.
    return QColor(0, 122, 255);
}

int SuggestionGrid::placeholderCount() const
{
    return int(m_placeholders.size());
}

// The pointers hold until the next rebuild that changes something: it clears this vector and
// schedules the old chips for deletion, so callers should not keep them.
const std::vector<std::pair<SimpleActionID, SimpleFeatureChip *>> &SuggestionGrid::chips() const
{
    return m_chips;
}

SimpleFeatureChip *SuggestionGrid::chip(SimpleActionID action) const
{
    for (const auto &[id, chip] : m_chips) {
        if (id == action)
            return chip;
    }
    return nullptr;
}

int SuggestionGrid::columnCount() const
{
    return SuggestionGridLayout::columnCount(width() - kOverhang.left() - kOverhang.right());
}

void SuggestionGrid::rebuild()
{
    // What the cells would show now: nothing to do when that is what they show, so a plan
    // published again with the same actions leaves the chips (and the pointer on them) alone.
    const HomeScreen::SuggestionCells cells = HomeScreen::suggestionCells(m_screen.model().plan());
    const int accounts = m_screen.userAccountCount();
    // The badge is part of the comparison even when there is no transfers chip. Which info is open
    // is left out, as showInfoOpen changes that on the existing chips.
    Shown wanted { cells.placeholders, {}, HomeScreen::transfersBadge(accounts) };
    for (SimpleActionID action : cells.chips) {
        // An action without a card gets no chip, so there can be fewer chips than cells.chips has
        // entries.
        if (const std::optional<HomeScreen::Chip> card = m_screen.chip(action))
            wanted.chips.emplace_back(action, *card);
    }
    if (m_shown && *m_shown == wanted)
        return;
    m_shown = wanted;

    // Later, not now: a rebuild may come from inside a chip's own click.
    const auto drop = [](QWidget *cell) {
        // Hidden and detached at once, so that the old cell is no longer a child of the grid while
        // it waits for deletion.
        cell->hide();
        cell->setParent(nullptr);
        cell->deleteLater();
    };
    for (QWidget *tile : m_placeholders)
        drop(tile);
    m_placeholders.clear();
    for (const auto &[action, chip] : m_chips)
        drop(chip);
    m_chips.clear();

    for (int i = 0; i < cells.placeholders; ++i)
        m_placeholders.push_back(new PlaceholderTile(this));
    const std::optional<SimpleActionID> shown = m_screen.shownInfo();
    // The callbacks outlive this call, so they take the screen's address and a copy of the action,
    // not references into the local wanted. The screen therefore has to outlive the chips.
    HomeScreen *screen = &m_screen;
    for (const auto &entry : wanted.chips) {
        const SimpleActionID action = entry.first;
        const HomeScreen::Chip &card = entry.second;
        const bool transfers = action == SimpleActionID::CloudTransfers;
        SimpleFeatureChip::Inputs in;
        in.symbol = card.symbol;
        in.tint = tintColour(card.tint);
        in.title = card.title;
        in.subtitle = card.subtitle;
        in.action = [screen, action] {
            screen->perform(action);
        };
        if (transfers) {
            in.badge = HomeScreen::transfersBadge(accounts);
            in.badgeAction = [screen] {
                screen->host().openAccounts();
            };
        }
        in.cloudStyle = transfers;
        in.info = card.detail;
        in.infoID = rawKeyword(action);
        // An empty optional equals no action, so with no info shown the chip starts closed.
        in.isInfoOpen = shown == action;
        in.onInfoHover = [screen, action](bool hovering) {
            screen->chipHoverChanged(action, hovering);
        };
        in.onInfoTap = [screen, action] {
            screen->togglePinnedInfo(action);
        };
        auto *chip = new SimpleFeatureChip(std::move(in), &m_screen.clock(), this);
        chip->setObjectName(rawKeyword(action));
        connect(chip, &SimpleFeatureChip::infoAnchorChanged, this, &SuggestionGrid::anchorsChanged);
        m_chips.emplace_back(action, chip);
    }
    // Geometry comes first, so the cells do not appear at a default place. The explicit show calls
    // are needed because children added to a visible parent stay hidden.
    layOut();
    for (QWidget *tile : m_placeholders)
        tile->show();
    for (const auto &[action, chip] : m_chips)
        chip->show();
    // The number or height of the cells may have changed, so the parent layout must ask for the
    // height again. The signal comes last, when the chips are in their new places.
    updateGeometry();
    Q_EMIT anchorsChanged();
}

void SuggestionGrid::showInfoOpen()
{
    const std::optional<SimpleActionID> shown = m_screen.shownInfo();
    for (const auto &[action, chip] : m_chips)
        chip->setInfoOpen(shown == action);
}

// Returns the heights without overhang, one per cell, placeholders first. layOut hands out the
// resulting rectangles in this same order.
QList<double> SuggestionGrid::cellHeights(double columnWidth) const
{
    QList<double> heights;
    for (std::size_t i = 0; i < m_placeholders.size(); ++i)
        heights << kPlaceholderHeight;
    // A chip measures itself with its overhang: with margins of 10 on both sides, a 240 column is
    // asked about as 260. The top and bottom margins are then taken off the answer.
    const int chipWidth = int(columnWidth) + kOverhang.left() + kOverhang.right();
    for (const auto &[action, chip] : m_chips)
        heights << double(chip->heightForWidth(chipWidth) - kOverhang.top() - kOverhang.bottom());
    return heights;
}

void SuggestionGrid::layOut()
{
    const double inner = width() - kOverhang.left() - kOverhang.right();
    const QList<QRectF> cells =
        SuggestionGridLayout::cells(inner, cellHeights(SuggestionGridLayout::columnWidth(inner)));
    // One counter runs through both loops, so the first chip takes the cell after the last
    // placeholder.
    qsizetype next = 0;
    const QPointF origin(kOverhang.left(), kOverhang.top());
    for (QWidget *tile : m_placeholders)
        tile->setGeometry(cells[next++].translated(origin).toRect());
    for (const auto &[action, chip] : m_chips)
        chip->setGeometry(cells[next++].translated(origin).toRect().marginsAdded(kOverhang));
}

bool SuggestionGrid::hasHeightForWidth() const
{
    return true;
}

// Must follow the same steps as layOut, or the cells would be cut off or leave a gap below. The
// sum is rounded up so that a fraction of a pixel is not lost.
int SuggestionGrid::heightForWidth(int width) const
{
    const double inner = width - kOverhang.left() - kOverhang.right();
    const double cells = SuggestionGridLayout::height(inner, cellHeights(SuggestionGridLayout::columnWidth(inner)));
    // An empty grid takes no room at all.
    return cells > 0 ? int(std::ceil(cells)) + kOverhang.top() + kOverhang.bottom() : 0;
}

QSize SuggestionGrid::sizeHint() const
{
    const int width = 3 * 240 + kOverhang.left() + kOverhang.right();
    return QSize(width, heightForWidth(width));
}

QSize SuggestionGrid::minimumSizeHint() const
{
    // Wide enough for one column at its minimum. The height is 0 because the real one depends on
    // the width and comes from heightForWidth.
    return QSize(int(SuggestionGridLayout::kMinimumColumn) + kOverhang.left() + kOverhang.right(), 0);
}

void SuggestionGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layOut();
    Q_EMIT anchorsChanged();
}
