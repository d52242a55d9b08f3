/*
 * Builds the header, the floating tab bar and the one view of the shown tab, and keeps them in
 * line with the tab model. Clicking a tab only changes the model; the owner must answer the
 * model's signal with refreshTabs(), which rebuilds or restyles the bar and swaps the view. The
 * tab bar and the overlay sit outside the layouts, so resizeEvent() places them by hand. Button
 * looks are recomputed from state whenever hover, selection or the learning state changes.
 */
#include "SimpleRoot/Views/SimpleRootContent.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "SimpleHome/Views/SimpleHomeView.h"
#include "SimpleRoot/Views/LearningCenterOverlay.h"
#include "SimpleRoot/Views/SimpleHeaderButton.h"

using namespace Qt::StringLiterals;

namespace
{

const QColor kSystemYellow(255, 204, 0);

QColor withOpacity(QColor colour, double opacity)
{
    colour.setAlphaF(float(opacity));
    return colour;
}

QFont pixelFont(const QFont &base, int pixels, QFont::Weight weight)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The product icon, made once for the process: the bundle's master art, else the app icon.
const QPixmap &productIcon()
{
    static const QPixmap icon = QPixmap::fromImage(SimpleHomeView::appIconImage());
    return icon;
}

// The tab bar's track: a capsule in the primary colour at 6 %.
class CapsuleTrack final : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(palette().color(QPalette::WindowText), 0.06));
        const QRectF box = rect();
        painter.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    }
};

} // namespace

// `tabs` is kept by reference and must outlive this widget. The three calls at the end style the
// buttons and create the first view, so they need the buttons, the bar's layout and the overlay to
// exist already.
SimpleRootContent::SimpleRootContent(SimpleTabModel &tabs, TabViewFactory makeTabView, QWidget *parent)
    : QWidget(parent)
    , m_tabs(tabs)
    , m_makeTabView(std::move(makeTabView))
{
    setObjectName(u"SimpleRootContent"_s);
    setAutoFillBackground(true);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // The window decides the height (H / scale); a tall tab view never stretches the design.
    m_column->setSizeConstraint(QLayout::SetNoConstraint);

    m_header = new QWidget(this);
    m_header->setObjectName(u"SimpleRootHeader"_s);
    m_header->setAutoFillBackground(true);
    m_header->setBackgroundRole(QPalette::Window);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    auto *icon = new QLabel(m_header);
    icon->setObjectName(u"SimpleRootIcon"_s);
    icon->setFixedSize(26, 23);
    const qreal ratio = devicePixelRatioF();
    // Scaled to device pixels and then tagged with the ratio, so the art stays sharp: at ratio 2
    // it is fitted into 52 by 46 pixels and still shows within 26 by 23.
    QPixmap art = productIcon().scaled(QSize(26, 23) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    art.setDevicePixelRatio(ratio);
    icon->setPixmap(art);
    icon->setAlignment(Qt::AlignCenter);
    row->addWidget(icon);
    auto *name = new QLabel(u"Velmora"_s, m_header);
    name->setFont(pixelFont(font(), 14, QFont::DemiBold));
    row->addWidget(name);
    row->addStretch();
    m_learning = new SimpleHeaderButton(m_header);
    m_learning->setObjectName(u"LearningCenterButton"_s);
    row->addWidget(m_learning);
    m_more = new SimpleHeaderButton(m_header);
    m_more->setObjectName(u"MoreButton"_s);
    m_more->setText(u"More"_s);
    m_more->setToolTip(u"More tools and settings"_s);
    row->addWidget(m_more);
    m_column->addWidget(m_header);

    // A child of the header but not part of its row: placeTabBar() centres it on the full width,
    // which a place between the name and the buttons, of unequal widths, would not give.
    m_tabBar = new CapsuleTrack(m_header);
    m_tabBar->setObjectName(u"SimpleTabBar"_s);
    m_tabBarLayout = new QHBoxLayout(m_tabBar);
    m_tabBarLayout->setContentsMargins(4, 4, 4, 4);
    m_tabBarLayout->setSpacing(4);

    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(1);
    divider->setForegroundRole(QPalette::Mid);
    m_column->addWidget(divider);

    // Also outside the column, since it has to cover header and view together.
    m_overlay = new LearningCenterOverlay(this);

    connect(m_learning, &QAbstractButton::clicked, this, &SimpleRootContent::learningClicked);
    connect(m_more, &QAbstractButton::clicked, this, &SimpleRootContent::moreClicked);
    // The open and unseen flags are kept as properties on the button, so a hover change can
    // rebuild the look without asking the owner.
    connect(m_learning, &SimpleHeaderButton::hoveredChanged, this, [this] {
        setLearningState(m_learning->property("open").toBool(), m_learning->property("unseen").toBool());
    });
    connect(m_more, &SimpleHeaderButton::hoveredChanged, this, &SimpleRootContent::restyleMoreButton);
    setLearningState(false, false);
    restyleMoreButton();
    refreshTabs();
}

void SimpleRootContent::refreshTabs()
{
    const std::vector<SimpleTab> offered = m_tabs.visibleTabs();
    // Rebuilding deletes the buttons and forgets the hover, so an unchanged offer only restyles
    // the existing ones.
    if (offered != m_barTabs)
        rebuildTabBar(offered);
    for (SimpleTab tab : m_barTabs)
        restyleTabButton(tab);
    const SimpleTab shown = m_tabs.shownTab();
    // Compares the shown tab, not the selected one: going from Home to a tab that is not offered
    // keeps the present Home view and its state. The pointer test makes a new view if the old one
    // was deleted elsewhere.
    if (m_viewTab == shown && m_tabView)
        return;
    // Only the shown tab's view exists: the one left goes with its state.
    delete m_tabView.data();
    m_viewTab = shown;
    // Without a factory an empty widget takes the place, so the lines below have something to lay
    // out.
    m_tabView = m_makeTabView ? m_makeTabView(shown) : new QWidget;
    m_tabView->setParent(this);
    m_column->addWidget(m_tabView, 1);
    // setParent() leaves a widget hidden, even under a visible parent.
    m_tabView->show();
    // A new child is stacked on top of its siblings and would otherwise cover an open Learning
    // Center panel.
    m_overlay->raise();
}

void SimpleRootContent::setLearningState(bool open, bool unseen)
{
    m_learning->setProperty("open", open);
    m_learning->setProperty("unseen", unseen);
    const QColor primary = palette().color(QPalette::WindowText);
    SimpleHeaderButton::Look look;
    look.symbol = unseen ? u"book.fill"_s : u"book"_s;
    look.symbolSize = 15;
    look.font = pixelFont(font(), 13, QFont::Medium);
    // Open wins over unseen: the highlight colour while open, yellow when closed with something
    // unseen, else the text colour. The dot follows the same order.
    look.foreground = open ? palette().color(QPalette::Highlight) : unseen ? kSystemYellow : primary;
    look.fill = m_learning->isHovered() ? withOpacity(primary, 0.12) : QColor();
    look.dot = unseen && !open;
    m_learning->setLook(look);
    m_learning->setToolTip(
        unseen ? u"Learning Center — something new to see"_s : u"Learning Center — tips, guides, and what's new"_s);
}

void SimpleRootContent::restyleMoreButton()
{
    const QColor primary = palette().color(QPalette::WindowText);
    SimpleHeaderButton::Look look;
    look.symbol = u"ellipsis.circle"_s;
    look.symbolSize = 15;
    look.font = pixelFont(font(), 13, QFont::Medium);
    look.foreground = primary;
    look.fill = m_more->isHovered() ? withOpacity(primary, 0.12) : QColor();
    look.spacing = 5;
    m_more->setLook(look);
}

// Null for a tab the bar does not offer. The pointer lasts until the next rebuild of the bar.
SimpleHeaderButton *SimpleRootContent::tabButton(SimpleTab tab) const
{
    const auto found = m_tabButtons.find(tab);
    return found == m_tabButtons.end() ? nullptr : found->second;
}

SimpleHeaderButton *SimpleRootContent::learningButton() const
{
    return m_learning;
}

SimpleHeaderButton *SimpleRootContent::moreButton() const
{
    return m_more;
}

// refreshTabs() deletes this view when the shown tab changes, so callers should ask again rather
// than keep the pointer.
QWidget *SimpleRootContent::tabView() const
{
    return m_tabView;
}

LearningCenterOverlay *SimpleRootContent::learningOverlay() const
{
    return m_overlay;
}

QRectF SimpleRootContent::learningAnchor() const
{
    return QRectF(m_learning->mapTo(this, QPoint(0, 0)), m_learning->size());
}

void SimpleRootContent::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
    placeTabBar();
    // Sent last, when the overlay and the tab bar already have their new places.
    emit resized();
}

void SimpleRootContent::rebuildTabBar(const std::vector<SimpleTab> &tabs)
{
    for (auto &[tab, button] : m_tabButtons)
        delete button;
    m_tabButtons.clear();
    // A deleted button sends no leave event, so a hover kept here would tint the new button of the
    // same tab.
    m_hoveredTab.reset();
    m_barTabs = tabs;
    for (SimpleTab tab : tabs) {
        auto *button = new SimpleHeaderButton(m_tabBar);
        button->setObjectName(u"Tab "_s + rawValue(tab));
        button->setText(rawValue(tab));
        m_tabBarLayout->addWidget(button);
        m_tabButtons[tab] = button;
        connect(button, &QAbstractButton::clicked, this, [this, tab] { m_tabs.select(tab); });
        connect(button, &SimpleHeaderButton::hoveredChanged, this, [this, tab](bool hovered) {
            // Leaving clears the highlight only while it still belongs to this tab.
            if (hovered)
                m_hoveredTab = tab;
            else if (m_hoveredTab == tab)
                m_hoveredTab.reset();
            // The tab hovered before has to lose its tint as well, so one restyle is not enough.
            for (SimpleTab each : m_barTabs)
                restyleTabButton(each);
        });
        restyleTabButton(tab);
    }
    m_tabBar->adjustSize();
    placeTabBar();
}

void SimpleRootContent::restyleTabButton(SimpleTab tab)
{
    SimpleHeaderButton *button = tabButton(tab);
    if (!button)
        return;
    const QColor primary = palette().color(QPalette::WindowText);
    // Asks for the selected tab, not the shown one, so Home is not highlighted when it merely
    // stands in for a tab that is not offered.
    const bool selected = tab == m_tabs.selectedTab();
    SimpleHeaderButton::Look look;
    look.font = pixelFont(font(), 13, QFont::DemiBold);
    look.foreground = selected ? QColor(Qt::white) : primary;
    look.fill = selected      ? palette().color(QPalette::Highlight)
        : m_hoveredTab == tab ? withOpacity(primary, 0.09)
                              : QColor();
    look.paddingX = 22;
    look.paddingY = 6;
    button->setLook(look);
}

// Must run after each rebuild and each resize, as no layout holds the bar. In a header 1120 wide,
// a bar 300 wide starts at (1120 - 300) / 2 = 410.
void SimpleRootContent::placeTabBar()
{
    m_tabBar->adjustSize();
    const QSize size = m_tabBar->sizeHint();
    m_tabBar->setGeometry(
        (m_header->width() - size.width()) / 2, (m_header->height() - size.height()) / 2, size.width(), size.height());
    m_tabBar->raise();
}
