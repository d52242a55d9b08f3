/*
 * Shows one picture of a list, with buttons to step through it and a painted row of dots below. A
 * click goes through showPrevious or showNext, which clamp the position, to showIndex, which
 * replaces the picture widget, updates the buttons and asks for a repaint. The picture sits in the
 * layout, but the buttons float above it, so placeButtons has to run after each change of picture
 * and each resize.
 */
#include "Engagement/Views/CarouselBlock.h"

#include <algorithm>

#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "Engagement/Views/LearningImage.h"
#include "Platform/Views/SymbolImage.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kChevronSize = 26;
constexpr int kDotSize = 6;
constexpr int kDotSpacing = 5;
constexpr int kCarouselSpacing = 6;

QToolButton *chevronButton(const QString &symbol, const QString &tip, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setFixedSize(kChevronSize, kChevronSize);
    button->setIcon(SymbolImage::icon(symbol, Qt::white));
    button->setIconSize(QSize(12, 12));
    button->setToolTip(tip);
    // The radius is half of kChevronSize, which makes the button a circle.
    button->setStyleSheet(u"QToolButton { background: rgba(0,0,0,89); border: none; border-radius: 13px; }"_s);
    return button;
}

} // namespace

CarouselBlock::CarouselBlock(QList<QUrl> urls, double height, QWidget *parent)
    : QWidget(parent)
    , m_urls(std::move(urls))
    , m_height(height)
    , m_layout(new QVBoxLayout(this))
{
    // Keeps 6 + 6 = 12 pixels free under the picture for the dots and their gap.
    m_layout->setContentsMargins(0, 0, 0, m_urls.size() >= 2 ? kDotSize + kCarouselSpacing : 0);
    m_layout->setSpacing(0);
    if (m_urls.size() >= 2) {
        m_previous = chevronButton(u"chevron.left"_s, u"Previous"_s, this);
        m_next = chevronButton(u"chevron.right"_s, u"Next"_s, this);
        connect(m_previous, &QToolButton::clicked, this, &CarouselBlock::showPrevious);
        connect(m_next, &QToolButton::clicked, this, &CarouselBlock::showNext);
    }
    showIndex(0);
}

int CarouselBlock::index() const
{
    return m_index;
}

LearningImage *CarouselBlock::image() const
{
    return m_image;
}

QToolButton *CarouselBlock::previousButton() const
{
    return m_previous;
}

QToolButton *CarouselBlock::nextButton() const
{
    return m_next;
}

int CarouselBlock::dotCount() const
{
    return m_urls.size() >= 2 ? int(m_urls.size()) : 0;
}

void CarouselBlock::showPrevious()
{
    showIndex(std::max(m_index - 1, 0));
}

void CarouselBlock::showNext()
{
    // With no pictures this asks for -1, which showIndex ignores because the list is empty.
    showIndex(std::min(m_index + 1, int(m_urls.size()) - 1));
}

void CarouselBlock::showIndex(int index)
{
    if (m_urls.isEmpty())
        return;
    // The test of m_image lets the constructor's showIndex(0) through, although m_index is already
    // 0.
    if (m_image && index == m_index)
        return;
    m_index = index;
    // A new picture for each position, as a change of position replaces the view.
    delete m_image;
    m_image = new LearningImage(m_urls.at(std::min(m_index, int(m_urls.size()) - 1)), m_height, this);
    m_layout->addWidget(m_image);
    // A child added to a widget that is already visible stays hidden until it is shown.
    if (isVisible())
        m_image->show();
    if (m_previous) {
        const auto dim = [](QToolButton *button, bool enabled) {
            button->setEnabled(enabled);
            button->setStyleSheet(enabled
                    ? u"QToolButton { background: rgba(0,0,0,89); border: none; border-radius: 13px; }"_s
                    : u"QToolButton { background: rgba(0,0,0,22); border: none; border-radius: 13px; }"_s);
        };
        dim(m_previous, m_index > 0);
        dim(m_next, m_index < m_urls.size() - 1);
        // The new picture was created after the buttons and would otherwise be stacked above them.
        m_previous->raise();
        m_next->raise();
        placeButtons();
    }
    update();
}

void CarouselBlock::placeButtons()
{
    if (!m_previous || !m_image)
        return;
    // Centres on the picture, without the dot strip: at height 212 the picture has 200, so y is
    // (200 - 26) / 2 = 87.
    const int imageHeight = height() - m_layout->contentsMargins().bottom();
    const int y = (imageHeight - kChevronSize) / 2;
    m_previous->move(6, y);
    m_next->move(width() - 6 - kChevronSize, y);
}

void CarouselBlock::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeButtons();
}

void CarouselBlock::paintEvent(QPaintEvent *)
{
    if (dotCount() == 0)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const int count = dotCount();
    // Three dots take 3 * 6 + 2 * 5 = 28 pixels, so in a width of 100 the row starts at 36.
    const int rowWidth = count * kDotSize + (count - 1) * kDotSpacing;
    int x = (width() - rowWidth) / 2;
    // On the bottom edge, inside the reserved margin, where the picture does not cover what the
    // parent paints.
    const int y = height() - kDotSize;
    QColor other = palette().color(QPalette::PlaceholderText);
    other.setAlphaF(0.35);
    for (int dot = 0; dot < count; ++dot, x += kDotSize + kDotSpacing) {
        painter.setBrush(dot == m_index ? palette().color(QPalette::Highlight) : other);
        painter.drawEllipse(QRect(x, y, kDotSize, kDotSize));
    }
}
