/*
 * Builds a scrollable grid of filter buttons with the new note and open window buttons, arranged
 * to suit the screen edge. A click on a filter cycles its state in the two filter sets, then
 * refresh() restyles the filter buttons, and only then does filtersChanged() go out. setItems()
 * brings new counts through the same refresh(). The two other buttons get their look once, in the
 * constructor, and just call their handlers.
 */
#include "JunkCurtain/Views/CurtainFilterBar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>

#include "JunkCurtain/Views/CurtainFilterButton.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr double kBarHover = 1.12;
constexpr double kTallHover = 1.06;
// The buttons leave room for their growth, so the grid's gaps are the rest of the 8 points.
constexpr int kGridGap = 8 - (CurtainFilterButton::kSide - int(CurtainFilterButton::kFace));

QScrollArea *curtainBarScroller(QWidget *inside, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the area stretch its content to the viewport, which gives the stretches around the grid
    // room to centre it. Content larger than the viewport scrolls, though no bar is shown.
    area->setWidgetResizable(true);
    area->viewport()->setAutoFillBackground(false);
    area->setAutoFillBackground(false);
    area->setWidget(inside);
    // Has to follow setWidget(), which turns the child's background filling on.
    inside->setAutoFillBackground(false);
    return area;
}

} // namespace

CurtainFilterBar::CurtainFilterBar(JunkCurtain::Edge edge,
    JunkFilterSet &onlyFilters,
    JunkFilterSet &hiddenFilters,
    std::function<void()> onOpenWindow,
    std::function<void()> onNewNote,
    QWidget *parent)
    : QWidget(parent)
    , m_edge(edge)
    , m_only(onlyFilters)
    , m_hidden(hiddenFilters)
    , m_newNote(nullptr)
    , m_openWindow(nullptr)
{
    // Has no parent yet; adding it to the holder's layout below hands it over, together with the
    // buttons in it.
    auto *grid = new QWidget;
    auto *cells = new QGridLayout(grid);
    cells->setContentsMargins(0, 0, 0, 0);
    cells->setHorizontalSpacing(kGridGap);
    cells->setVerticalSpacing(kGridGap);
    QList<QWidget *> ordered;
    for (JunkFilter filter : CurtainFilters::offered()) {
        auto *button = new CurtainFilterButton(kBarHover, grid);
        connect(button, &QAbstractButton::clicked, this, [this, filter] {
            CurtainFilters::cycle(filter, m_only, m_hidden);
            // Comes before the signal, so a receiver already finds the buttons in their new state.
            refresh();
            Q_EMIT filtersChanged();
        });
        m_buttons.insert(filter, button);
        ordered.append(button);
    }
    m_newNote = new CurtainFilterButton(kBarHover, grid);
    m_newNote->setToolTip(tr("New note"));
    m_newNote->setLook({ u"plus"_s, 15.68, QColor::fromRgbF(0.32f, 0.32f, 0.32f), Qt::white, false, 0 });
    connect(m_newNote, &QAbstractButton::clicked, this, [onNewNote] {
        if (onNewNote)
            onNewNote();
    });
    ordered.append(m_newNote);
    const bool right = edge == JunkCurtain::Edge::Right;
    // On the right edge this is one more cell of the grid. On the top edge it is a child of the
    // bar itself and stays in place while the grid scrolls.
    m_openWindow = new CurtainFilterButton(right ? kBarHover : kTallHover, right ? grid : this);
    m_openWindow->setToolTip(tr("Open the Zozi Zore"));
    connect(m_openWindow, &QAbstractButton::clicked, this, [onOpenWindow] {
        if (onOpenWindow)
            onOpenWindow();
    });
    const QColor accent = palette().color(QPalette::Highlight);
    if (right) {
        m_openWindow->setLook({ u"square.grid.2x2.fill"_s, 12.88, accent, Qt::white, false, 0 });
        // Appended last, so it takes the last cell: as the sixth button, with index 5, it would go
        // to row 5 % 2 = 1 and column 5 / 2 = 2.
        ordered.append(m_openWindow);
        // Two rows, filled a column at a time.
        for (int index = 0; index < ordered.size(); ++index)
            cells->addWidget(ordered[index], index % 2, index / 2, Qt::AlignCenter);
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *holder = new QWidget;
        auto *centre = new QHBoxLayout(holder);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addStretch();
        centre->addWidget(grid);
        centre->addStretch();
        layout->addWidget(curtainBarScroller(holder, this));
    } else {
        m_openWindow->setLook({ u"square.grid.2x2.fill"_s, 15, accent, Qt::white, false, 22 });
        // Not added to `ordered`, since it stands beside the grid and takes the bar's full height.
        // In the grid, index 4 goes to row 4 / 3 = 1 and column 4 % 3 = 1.
        m_openWindow->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        // Three columns, filled a row at a time.
        for (int index = 0; index < ordered.size(); ++index)
            cells->addWidget(ordered[index], index / 3, index % 3, Qt::AlignCenter);
        auto *holder = new QWidget;
        auto *centre = new QVBoxLayout(holder);
        centre->setContentsMargins(0, 0, 0, 0);
        centre->addStretch();
        centre->addWidget(grid, 0, Qt::AlignHCenter);
        centre->addStretch();
        auto *layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(8 - 4);
        layout->addWidget(curtainBarScroller(holder, this), 1);
        layout->addWidget(m_openWindow);
    }
    // Gives the filter buttons their first look; m_items is still empty, so the counts are those
    // of an empty list until setItems() is called.
    refresh();
}

void CurtainFilterBar::setItems(const QList<JunkItem> &items)
{
    m_items = items;
    refresh();
}

// Works out each filter button afresh from the two sets, the items and the palette, keeping no
// state of its own, so it can be called at any time after a change.
void CurtainFilterBar::refresh()
{
    const QColor accent = palette().color(QPalette::Highlight);
    QColor plain = palette().color(QPalette::Button);
    plain.setAlphaF(0.7f);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    for (auto it = m_buttons.cbegin(); it != m_buttons.cend(); ++it) {
        const JunkFilter filter = it.key();
        const CurtainFilters::State state = CurtainFilters::stateOf(filter, m_only, m_hidden);
        const qsizetype count = CurtainFilters::count(filter, m_items);
        CurtainFilterButton::Look look;
        look.symbol = CurtainFilters::symbolOf(filter);
        look.fill = state == CurtainFilters::State::ShowingOnly ? accent
            : state == CurtainFilters::State::Hiding         ? QColor(255, 59, 48)
                                                             : plain;
        // Both active states have a strong fill and take a white symbol; only the plain fill gets
        // the muted one.
        look.tint = state == CurtainFilters::State::Off ? secondary : QColor(Qt::white);
        look.slash = state == CurtainFilters::State::Hiding;
        it.value()->setLook(look);
        // A count of 0 disables the button, and the next setItems() with a matching scrap enables
        // it again.
        it.value()->setEnabled(count > 0);
        it.value()->setToolTip(CurtainFilters::tooltip(filter, state, count));
    }
}

CurtainFilterButton *CurtainFilterBar::button(JunkFilter filter) const
{
    // Gives null for a filter that CurtainFilters::offered() didn't list.
    return m_buttons.value(filter);
}

CurtainFilterButton *CurtainFilterBar::newNoteButton() const
{
    return m_newNote;
}

CurtainFilterButton *CurtainFilterBar::openWindowButton() const
{
    return m_openWindow;
}
