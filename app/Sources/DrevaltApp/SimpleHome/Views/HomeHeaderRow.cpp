/*
 * Builds and runs the header of the home page: a status dot, a capped headline with a detail line,
 * a bell with a count badge, and a button that opens the shortcuts popover. Model signals lead to
 * refreshHeadline() or refreshBell(), which read the models afresh and push the result into the
 * child widgets. Hover, the bell's motion and whether the shortcuts are shown live in HomeScreen:
 * the buttons write there and react when its signals come back. The title's line breaks and the
 * badge's place depend on the layout too, so an event filter redoes them when geometry changes.
 */
#include "SimpleHome/Views/HomeHeaderRow.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Notifications/NotificationCenterStore.h"
#include "Platform/Views/AnchoredPopover.h"
#include "Platform/Views/SymbolImage.h"
#include "Service/StatusModel.h"
#include "SimpleHome/HomeScreen.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/Views/ShortcutsHelp.h"
#include "Foundation/Views/CardPalette.h"
#include "Foundation/Views/PressBounceStyle.h"
#include "Foundation/Views/ScaledScene.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kTitleLines = 2;
constexpr double kSymbolSide = 17;
constexpr int kScaleUpMs = 150;
constexpr int kScaleDownMs = 250;
constexpr int kSwingMs = 85;

// Secondary leaves the switch for the last return, where the colour is looked up for the given
// widget; the other tones are fixed colours. Without a default case, a compiler that checks enum
// switches can point out a tone added later.
QColor toneColour(StatusHeadline::Tone tone, const QWidget &widget)
{
    switch (tone) {
    case StatusHeadline::Tone::Orange:
        return QColor(255, 149, 0);
    case StatusHeadline::Tone::Red:
        return QColor(255, 59, 48);
    case StatusHeadline::Tone::Green:
        return QColor(52, 199, 89);
    case StatusHeadline::Tone::Secondary:
        break;
    }
    return CardPalette::secondary(widget);
}

// The rounded plate behind the bell and the Hot Keys button, stronger under the pointer.
void paintPlate(QPainter &painter, const QWidget &button, bool hovered)
{
    const QColor primary = CardPalette::primary(button);
    const QRectF plate = QRectF(button.rect());
    QPainterPath fill;
    fill.addRoundedRect(plate, 6, 6);
    painter.fillPath(fill, CardPalette::withAlpha(primary, hovered ? 0.12 : 0.07));
    QPainterPath edge;
    // Half a pixel in on each side, so that the line of width 1 lies wholly within the button and
    // is not clipped at its edge.
    edge.addRoundedRect(plate.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.strokePath(edge, QPen(CardPalette::withAlpha(primary, hovered ? 0.22 : 0.12), 1));
}

// A circle filling a fixed square of 12 by 12. The row's constructor ends in refreshHeadline(), so
// a colour is set before the first paint.
class StatusDot final : public QWidget
{
public:
    explicit StatusDot(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"StatusDot"_s);
        setFixedSize(12, 12);
    }

    void setColour(const QColor &colour)
    {
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_colour);
        painter.drawEllipse(QRectF(rect()));
    }

private:
    QColor m_colour;
};

// The bell: its symbol in the severity's tint, swung and scaled as the screen says.
class BellButton final : public QAbstractButton
{
public:
    BellButton(HomeScreen &screen, QWidget *parent)
        : QAbstractButton(parent)
        , m_screen(screen)
        , m_bounce(new PressBounceStyle(this))
        , m_scale(new QVariantAnimation(this))
        , m_angle(new QVariantAnimation(this))
    {
        setObjectName(u"Bell"_s);
        // Needed for Qt to send the hover events that event() passes to the screen.
        setAttribute(Qt::WA_Hover);
        // Reachable by the keyboard like any button.
        setFocusPolicy(Qt::TabFocus);
        setFixedSize(int(kSymbolSide) + 16, int(kSymbolSide) + 8);
        // Taken from the screen at once, because the signals connected below tell only of later
        // changes; a bell built in the middle of a swing starts where the screen has it.
        m_drawnScale = screen.bellScale();
        m_drawnAngle = screen.bellAngle();
        connect(m_scale, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_drawnScale = value.toDouble();
            update();
        });
        connect(m_angle, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_drawnAngle = value.toDouble();
            update();
        });
        connect(&screen, &HomeScreen::bellScaleChanged, this, [this](double scale) {
            // Up quickly, back down more gently.
            const bool up = scale > m_drawnScale;
            // Starts at the scale drawn now, not at the previous target, so a change that arrives
            // during a run continues from what is on view instead of jumping.
            animate(m_scale,
                m_drawnScale,
                scale,
                up ? kScaleUpMs : kScaleDownMs,
                up ? QEasingCurve::OutQuad : QEasingCurve::InQuad);
        });
        connect(&screen, &HomeScreen::bellAngleChanged, this, [this](double angle) {
            animate(m_angle, m_drawnAngle, angle, kSwingMs, QEasingCurve::InOutQuad);
        });
        connect(&screen, &HomeScreen::bellHoveredChanged, this, qOverload<>(&QWidget::update));
        NotificationCenterStore *centre = &screen.notifications();
        // The click only toggles the store; this button opens nothing itself.
        connect(this, &QAbstractButton::clicked, this, [centre] { centre->toggle(); });
    }

    void setLook(const QString &symbol, const QColor &tint)
    {
        m_symbol = symbol;
        m_tint = tint;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_bounce->apply(painter);
        // Painted before the scale and swing are applied, so the plate follows the press bounce
        // but stays still while the bell swings.
        paintPlate(painter, *this, m_screen.isBellHovered());
        const QRectF box((width() - kSymbolSide) / 2, (height() - kSymbolSide) / 2, kSymbolSide, kSymbolSide);
        painter.save();
        PressBounceStyle::scaleAbout(painter, box, m_drawnScale);
        // The swing hangs from the bell's top.
        const QPointF hinge(box.center().x(), box.top());
        // Moves the origin to the hinge, turns, and moves it back, so the hinge is the point that
        // does not move. In the 33 by 25 button the box starts at (8, 4) and the hinge lies at
        // (16.5, 4).
        painter.translate(hinge);
        painter.rotate(m_drawnAngle);
        painter.translate(-hinge);
        SymbolImage::paint(painter, m_symbol, box, m_tint, CardPalette::withAlpha(m_tint, 0.4));
        painter.restore();
    }

    bool event(QEvent *event) override
    {
        // Only the screen's state is changed here; the repaint in the new look comes through
        // bellHoveredChanged. The event still goes on to the base class.
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            m_screen.setBellHovered(event->type() == QEvent::HoverEnter);
        return QAbstractButton::event(event);
    }

private:
    // Stops any current run before the range, duration and curve are replaced, then starts from
    // the beginning. The animations are reused for the button's whole life, so at most one run per
    // property is active.
    static void animate(QVariantAnimation *animation, double from, double to, int ms, QEasingCurve::Type curve)
    {
        animation->stop();
        animation->setStartValue(from);
        animation->setEndValue(to);
        animation->setDuration(ms);
        animation->setEasingCurve(curve);
        animation->start();
    }

    // Read while painting and written on hover, so the screen has to outlive this button.
    HomeScreen &m_screen;
    PressBounceStyle *m_bounce;
    QVariantAnimation *m_scale;
    QVariantAnimation *m_angle;
    // What is drawn at this moment; it trails the screen's own scale and angle while an animation
    // runs.
    double m_drawnScale = 1;
    double m_drawnAngle = 0;
    QString m_symbol = u"bell.fill"_s;
    QColor m_tint;
};

// The count over the bell's top-trailing corner: white on a capsule of the bell's tint.
class CountBadge final : public QLabel
{
public:
    explicit CountBadge(QWidget *parent)
        : QLabel(parent)
    {
        setObjectName(u"BellBadge"_s);
        setTextFormat(Qt::PlainText);
        setAlignment(Qt::AlignCenter);
        setFont(CardPalette::font(9, QFont::Bold));
        // The badge lies over the bell's corner, and clicks there must reach the bell beneath it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    void setTint(const QColor &tint)
    {
        m_tint = tint;
        update();
    }

    // Never narrower than it is high, so a short count gets a circle and a longer one a capsule.
    // With a text height of 11 the badge is 12 high: text 3 wide gives 12 by 12, text 13 wide
    // gives 21 by 12. No layout holds the badge, so placeBadge() applies this size itself.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        const int height = metrics.height() + 1;
        return QSize(std::max(height, metrics.horizontalAdvance(text()) + 8), height);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tint);
        const QRectF capsule(rect());
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(capsule, Qt::AlignCenter, text());
    }

private:
    QColor m_tint;
};

// "Hot Keys" with the keyboard symbol.
class ShortcutsButton final : public QAbstractButton
{
public:
    ShortcutsButton(HomeScreen &screen, QWidget *parent)
        : QAbstractButton(parent)
        , m_screen(screen)
        , m_bounce(new PressBounceStyle(this))
    {
        setObjectName(u"HotKeysButton"_s);
        setText(u"Hot Keys"_s);
        setToolTip(u"Keyboard shortcuts"_s);
        setAttribute(Qt::WA_Hover);
        setFocusPolicy(Qt::TabFocus);
        setFont(CardPalette::font(11.5, QFont::DemiBold));
        const QFontMetrics metrics(font());
        // From left to right: 8 of padding, 13 for the symbol, a gap of 4, the text, and 8 of
        // padding, so text 50 wide gives 83. paintEvent() places its parts by the same numbers, so
        // both must change together. The text and font have to be set before this, as the size is
        // fixed once.
        setFixedSize(8 + 13 + 4 + metrics.horizontalAdvance(text()) + 8, std::max(13, metrics.height()) + 6);
        connect(&screen, &HomeScreen::shortcutsHoveredChanged, this, qOverload<>(&QWidget::update));
        HomeScreen *home = &screen;
        // Only raises the screen's flag; the popover is opened by HomeHeaderRow::showShortcuts()
        // when the change is signalled.
        connect(this, &QAbstractButton::clicked, this, [home] { home->setShowShortcuts(true); });
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_bounce->apply(painter);
        const bool hovered = m_screen.isShortcutsHovered();
        paintPlate(painter, *this, hovered);
        const QColor ink = hovered ? CardPalette::primary(*this) : CardPalette::secondary(*this);
        // Divided by 2.0 rather than 2, so an odd remainder centres on the half pixel instead of
        // being rounded down.
        const QRectF symbol(8, (height() - 13) / 2.0, 13, 13);
        CardPalette::paintSymbol(painter, u"keyboard"_s, symbol, ink);
        painter.setPen(ink);
        painter.setFont(font());
        painter.drawText(QRectF(symbol.right() + 4, 0, width() - symbol.right() - 4, height()),
            Qt::AlignVCenter | Qt::AlignLeft,
            text());
    }

    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave)
            m_screen.setShortcutsHovered(event->type() == QEvent::HoverEnter);
        return QAbstractButton::event(event);
    }

private:
    HomeScreen &m_screen;
    PressBounceStyle *m_bounce;
};

// A button with 3 points of room above it.
QWidget *spacedAbove(QWidget *button, QWidget *parent)
{
    auto *holder = new QWidget(parent);
    auto *column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 3, 0, 0);
    column->setSpacing(0);
    // From here on the button's position is relative to the holder, which is why bellAnchor() maps
    // it to the row instead of using its geometry.
    button->setParent(holder);
    column->addWidget(button);
    return holder;
}

} // namespace

// Lays the text out line by line and returns it with hard breaks, in no more than `lines` lines.
// Lines before the last are kept as they break; the last one takes all that remains and is elided.
// With two lines and room for about ten characters, "one two three four five" keeps "one two",
// finds that the second line starts at 8 and stops short of the end, and elides "three four five"
// into it.
QString HomeHeaderRow::capToLines(const QString &text, const QFont &font, int width, int lines)
{
    // With no width to measure against, the text is handed back whole.
    if (width <= 0 || lines <= 0)
        return text;
    // Broken where the label would break it, and inside a word too long for a line, which the
    // label itself would let run past its edge.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList kept;
    int rest = -1;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width decides where the line ends, so it must be set before the line's start and
        // length are used.
        line.setLineWidth(width);
        // Tested on the last permitted line only, and only when text remains after it; a text that
        // ends exactly there is kept without an ellipsis.
        if (kept.size() == lines - 1 && line.textStart() + line.textLength() < text.size()) {
            rest = line.textStart();
            break;
        }
        kept << text.mid(line.textStart(), line.textLength()).trimmed();
    }
    layout.endLayout();
    // The whole tail is elided, not just the part that fitted the line, so the ellipsis falls as
    // late as the width permits. simplified() turns line breaks and runs of spaces into single
    // spaces, as this must stay one line.
    if (rest >= 0)
        kept << QFontMetrics(font).elidedText(text.mid(rest).simplified(), Qt::ElideRight, width);
    return kept.join(u'\n');
}

HomeHeaderRow::HomeHeaderRow(HomeScreen &screen, StatusModel *statusModel, QWidget *parent)
    : QWidget(parent)
    , m_screen(screen)
    , m_statusModel(statusModel)
{
    setObjectName(u"HomeHeaderRow"_s);
    auto *row = new QHBoxLayout(this);
    // Room above for the bell's badge, which stands out over its corner.
    row->setContentsMargins(0, 3, 6, 0);
    row->setSpacing(10);

    auto *dotHolder = new QWidget(this);
    auto *dotColumn = new QVBoxLayout(dotHolder);
    dotColumn->setContentsMargins(0, 6, 0, 0);
    auto *dot = new StatusDot(dotHolder);
    m_dot = dot;
    dotColumn->addWidget(dot);
    row->addWidget(dotHolder, 0, Qt::AlignTop);

    auto *headline = new QWidget(this);
    auto *lines = new QVBoxLayout(headline);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    m_title = CardPalette::plainLabel(
        QString(), CardPalette::font(22, QFont::DemiBold), CardPalette::primary(*this), true, headline);
    m_title->setObjectName(u"HeadlineTitle"_s);
    // Lets eventFilter() cap the title again whenever the layout gives it another size.
    m_title->installEventFilter(this);
    m_detail = CardPalette::plainLabel(
        QString(), CardPalette::font(13, QFont::Normal), CardPalette::secondary(*this), true, headline);
    m_detail->setObjectName(u"HeadlineDetail"_s);
    lines->addWidget(m_title);
    lines->addWidget(m_detail);
    // The lines wrap in whatever room the row leaves them; they never widen it.
    headline->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(headline, 1, Qt::AlignTop);

    auto *bell = new BellButton(screen, this);
    m_bell = bell;
    row->addWidget(spacedAbove(bell, this), 0, Qt::AlignTop);
    m_shortcuts = new ShortcutsButton(screen, this);
    row->addWidget(spacedAbove(m_shortcuts, this), 0, Qt::AlignTop);
    // A child of the row but in no layout, so it can overlap the bell; placeBadge() moves it by
    // hand.
    m_badge = new CountBadge(this);
    m_badge->hide();
    // The bell stays put in its holder: the holder's moves are the bell's.
    bell->parentWidget()->installEventFilter(this);

    // The status model may be null. The headline then counts the service as neither installed nor
    // loaded, and is refreshed by the home model alone.
    if (m_statusModel) {
        connect(m_statusModel, &StatusModel::statusChanged, this, &HomeHeaderRow::refreshHeadline);
        connect(m_statusModel, &StatusModel::serviceInstalledChanged, this, &HomeHeaderRow::refreshHeadline);
        connect(m_statusModel, &StatusModel::serviceLoadedChanged, this, &HomeHeaderRow::refreshHeadline);
    }
    connect(&screen.model(), &SimpleHomeModel::recChanged, this, &HomeHeaderRow::refreshHeadline);
    connect(&screen.model(), &SimpleHomeModel::loadedChanged, this, &HomeHeaderRow::refreshHeadline);
    connect(&screen.notifications(), &NotificationCenterStore::changed, this, &HomeHeaderRow::refreshBell);
    connect(&screen, &HomeScreen::showShortcutsChanged, this, &HomeHeaderRow::showShortcuts);
    // The signals report changes only, so both refreshes run once here to show the present state.
    refreshHeadline();
    refreshBell();
}

HomeHeaderRow::~HomeHeaderRow()
{
    // Deleted through the event loop, so a popover that is still handling an event is not
    // destroyed in the middle of it.
    if (m_popover)
        m_popover->deleteLater();
}

// The bell's rectangle in the row's own coordinates, whatever holder it sits in.
QRect HomeHeaderRow::bellAnchor() const
{
    return QRect(m_bell->mapTo(this, QPoint(0, 0)), m_bell->size());
}

StatusHeadline HomeHeaderRow::headline() const
{
    const bool installed = m_statusModel && m_statusModel->serviceInstalled();
    const bool loaded = m_statusModel && m_statusModel->serviceLoaded();
    // Without a model the status is passed as nullopt, alongside two false flags.
    return StatusHeadline::of(installed, loaded, m_statusModel ? m_statusModel->status() : std::nullopt);
}

QString HomeHeaderRow::titleText() const
{
    // The complete title, not the label's text, which may contain added line breaks and an
    // ellipsis.
    return m_fullTitle;
}

QString HomeHeaderRow::detailText() const
{
    return m_detail->text();
}

QColor HomeHeaderRow::dotColour() const
{
    return m_dotColour;
}

QAbstractButton *HomeHeaderRow::bell() const
{
    return m_bell;
}

QString HomeHeaderRow::bellBadgeText() const
{
    // isHidden() is true only if the badge itself was hidden, so the count can be read even while
    // the row is not on screen; isVisible() would be false then.
    return m_badge->isHidden() ? QString() : m_badge->text();
}

QString HomeHeaderRow::bellSymbol() const
{
    return HomeScreen::bellSymbol(m_screen.notifications().attentionCount());
}

QColor HomeHeaderRow::bellTint() const
{
    return CardPalette::severityColour(m_screen.notifications().highestSeverity(), *this);
}

QAbstractButton *HomeHeaderRow::shortcutsButton() const
{
    return m_shortcuts;
}

QWidget *HomeHeaderRow::shortcutsPopover() const
{
    return m_popover;
}

// Rebuilds the dot, title, tooltip and detail together from the models, whichever signal came in.
// The tooltip carries the full title, as the label may show a shortened one.
void HomeHeaderRow::refreshHeadline()
{
    const StatusHeadline status = headline();
    const StatusHeadline::Texts texts =
        StatusHeadline::texts(status, m_screen.model().rec(), m_screen.model().loaded());
    m_dotColour = toneColour(status.tone, *this);
    static_cast<StatusDot *>(m_dot)->setColour(m_dotColour);
    // Kept in full for eventFilter(), which caps it again for each new width; a cap computed
    // before the layout has run is corrected that way.
    m_fullTitle = texts.title;
    m_title->setToolTip(texts.title);
    m_title->setText(capToLines(texts.title, m_title->font(), m_title->width(), kTitleLines));
    m_detail->setText(texts.detail);
}

// Takes the count and tint from the store and gives them to the bell and its badge, so the two
// cannot differ in colour. A count of 0 hides the badge but leaves the bell.
void HomeHeaderRow::refreshBell()
{
    const int count = m_screen.notifications().attentionCount();
    const QColor tint = bellTint();
    static_cast<BellButton *>(m_bell)->setLook(HomeScreen::bellSymbol(count), tint);
    m_bell->setToolTip(HomeScreen::bellHelpText(count));
    m_bell->setAccessibleName(HomeScreen::bellHelpText(count));
    auto *badge = static_cast<CountBadge *>(m_badge);
    badge->setTint(tint);
    badge->setText(QString::number(count));
    badge->setVisible(count > 0);
    // Comes after the new text, because the badge's width, and with it its left edge, depends on
    // the digits.
    placeBadge();
}

// Sets the badge 6 beyond the bell's right edge and 6 above its top. QRect::right() is the last
// pixel inside, hence the + 1: a bell 33 wide at x 300 has right() 332, so a badge 12 wide goes to
// 327 and ends at 339, 6 past 333. The row's top margin of 3 and the holder's 3 put the bell at y
// 6, so the badge starts at 0 and is not cut off.
void HomeHeaderRow::placeBadge()
{
    m_badge->resize(m_badge->sizeHint());
    const QRect bell = bellAnchor();
    m_badge->move(bell.right() + 1 + 6 - m_badge->width(), bell.top() - 6);
    m_badge->raise();
}

// Follows the screen's flag in both directions: off closes an open popover, on opens one unless
// one exists already.
void HomeHeaderRow::showShortcuts(bool shown)
{
    if (!shown) {
        if (m_popover)
            m_popover->close();
        return;
    }
    if (m_popover)
        return;
    // The popover calls back for its anchor later on; the guarded pointer yields an empty
    // rectangle should the button be gone by then.
    QPointer<QWidget> anchor(m_shortcuts);
    auto *popover = new AnchoredPopover(new ShortcutsHelp(ShortcutsHelp::Stores {}), m_shortcuts, [anchor] {
        return anchor ? screenRectOf(*anchor) : QRect();
    });
    popover->setObjectName(u"ShortcutsPopover"_s);
    m_popover = popover;
    HomeScreen *home = &m_screen;
    QPointer<HomeScreen> alive(home);
    // However the popover gets closed, the screen's flag is put back, so it does not stay on with
    // nothing shown. The guard covers a screen destroyed before the signal arrives.
    connect(popover, &AnchoredPopover::closed, this, [alive] {
        if (alive)
            alive->setShowShortcuts(false);
    });
    popover->popUp();
}

void HomeHeaderRow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The bell ticks only while the row is shown; hideEvent() turns it off again.
    m_screen.setBellTicking(true);
    // Placed again here, since the constructor's refresh ran before the layout had positioned the
    // bell.
    placeBadge();
}

void HomeHeaderRow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_screen.setBellTicking(false);
}

bool HomeHeaderRow::eventFilter(QObject *watched, QEvent *event)
{
    // Capped from the stored full title, not from the label, or an ellipsis from a narrow width
    // would remain after the row widens. New text may change the title's height, but its width
    // comes from the row, so this settles.
    if (watched == m_title && event->type() == QEvent::Resize)
        m_title->setText(capToLines(m_fullTitle, m_title->font(), m_title->width(), kTitleLines));
    // The badge is not in the layout, so it has to follow whenever the bell's holder moves or
    // changes size.
    if (watched == m_bell->parentWidget() && (event->type() == QEvent::Move || event->type() == QEvent::Resize))
        placeBadge();
    return QWidget::eventFilter(watched, event);
}
