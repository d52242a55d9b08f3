/*
 * Shows one scrap large in a panel over a dimmed backdrop, or filling its own window when framed,
 * with stepping to its neighbours. refresh() is the centre: it reads the index from the binding,
 * compares the current item with the one on show and rebuilds header and content when they differ.
 * Buttons, keys and popovers send changes out through m_actions, and the owner's new list comes
 * back through setItems. The surface, tint and border are painted by the lightbox itself behind
 * the child widgets, which placeChildren positions. Copied and sent feedback are flags that
 * refreshFeedback turns into button looks and the toast.
 */
#include "JunkWindow/Views/JunkLightbox.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "Junk/JunkAssistant.h"
#include "JunkWindow/JunkCardRules.h"
#include "JunkWindow/Views/ColorPickerPopover.h"
#include "JunkWindow/Views/JunkCardContent.h"
#include "JunkCurtain/Views/JunkColorPalette.h"
#include "JunkWindow/Views/JunkLightboxContent.h"
#include "JunkWindow/Views/LifetimePopover.h"
#include "Platform/Views/AnchoredPopover.h"
#include "Platform/Views/PaintedPixmap.h"
#include "Platform/Views/SymbolImage.h"
#include "Foundation/Views/CardPalette.h"

using namespace Qt::StringLiterals;

namespace
{

// The style sheets for the toast and the flashed buttons spell out the same three numbers, so a
// change here must be made there too.
const QColor kLightboxGreen(52, 199, 89);
constexpr double kPanelRadius = 16;

// A press on it that travels past the threshold moves or resizes the panel; a short press
// does nothing.
class LightboxDragArea : public QWidget
{
public:
    LightboxDragArea(std::function<void(const QPointF &)> changed, std::function<void()> ended, QWidget *parent)
        : QWidget(parent)
        , m_changed(std::move(changed))
        , m_ended(std::move(ended))
    {
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // Global positions are needed because the area moves along with the panel it drags; local
        // ones would shift under the pointer.
        if (event->button() == Qt::LeftButton)
            m_drag.press(event->globalPosition());
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Nothing is reported until the drag helper yields a translation. That value is the whole
        // distance since the press, not the step since the last move, and resizeDragged relies on
        // this.
        if (const std::optional<QPointF> translation = m_drag.move(event->globalPosition()))
            m_changed(*translation);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // The end is announced only if release() reports a real drag, so a plain click on the
        // header leaves position and size alone.
        if (event->button() == Qt::LeftButton && m_drag.release())
            m_ended();
    }

private:
    JunkLightboxRules::ThresholdDrag m_drag;
    std::function<void(const QPointF &)> m_changed;
    std::function<void()> m_ended;
};

// The grip at the panel's bottom-trailing corner.
class LightboxResizeHandle final : public LightboxDragArea
{
public:
    using LightboxDragArea::LightboxDragArea;
    QSize sizeHint() const override
    {
        return { 38, 38 };
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The 38-point square leaves a 26-point circle, and the arrows get the 12 points inside
        // it. The rest is a wider area to grab.
        const QRectF circle = QRectF(rect()).adjusted(6, 6, -6, -6);
        QColor thin = palette().color(QPalette::Window);
        thin.setAlphaF(0.7);
        painter.setPen(Qt::NoPen);
        painter.setBrush(thin);
        painter.drawEllipse(circle);
        const QColor secondary = palette().color(QPalette::PlaceholderText);
        SymbolImage::paint(painter, u"arrow.up.left.and.arrow.down.right"_s, circle.adjusted(7, 7, -7, -7), secondary,
            secondary);
    }
};

// The round previous or next button beside the panel.
class LightboxStepButton final : public QToolButton
{
public:
    LightboxStepButton(const QString &symbol, QWidget *parent)
        : QToolButton(parent)
        , m_symbol(symbol)
    {
        // The name follows from the symbol: the left chevron makes the previous button, and
        // another symbol makes the next one.
        setObjectName(symbol == u"chevron.left"_s ? u"previousButton"_s : u"nextButton"_s);
        // Room for the shadow: the circle starts at (2, 1), which leaves 2 points at each side, 1
        // above and 5 below. placeChildren takes those 2 points off again when it lines the circle
        // up with the panel.
        setFixedSize(JunkLightbox::kStepButtonSide + 4, JunkLightbox::kStepButtonSide + 6);
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF circle(2, 1, JunkLightbox::kStepButtonSide, JunkLightbox::kStepButtonSide);
        QPainterPath path;
        path.addEllipse(circle);
        CardPalette::paintSoftShadow(painter, path, QColor(0, 0, 0, 38), 4, QPointF(0, 1));
        QColor material = palette().color(QPalette::Window);
        material.setAlphaF(0.92);
        painter.fillPath(path, material);
        QColor stroke = palette().color(QPalette::PlaceholderText);
        stroke.setAlphaF(0.2);
        painter.setPen(QPen(stroke, 1));
        painter.drawPath(path);
        const QColor primary = palette().color(QPalette::WindowText);
        SymbolImage::paint(painter, m_symbol, circle.adjusted(13, 13, -13, -13), primary, primary);
    }

private:
    QString m_symbol;
};

QToolButton *headerButton(const QString &objectName, const QString &title, const QString &symbol,
    const QColor &tint, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(objectName);
    // An empty title makes an icon-only button, as for the colour and close buttons.
    button->setToolButtonStyle(title.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    button->setText(title);
    button->setIcon(SymbolImage::icon(symbol, tint));
    button->setProperty("symbol", symbol);
    button->setIconSize(QSize(14, 14));
    button->setMinimumHeight(28);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// The copy flash's spring: response 0.3 s, damping fraction 0.6, settled within 0.6 s.
constexpr int kSpringMs = 600;
// QEasingCurve takes a plain function pointer, so the spring's numbers can't be captured and are
// written here. Progress 0.5 becomes 0.3 s of the 0.6 s run; the animation's duration uses the
// same kSpringMs, which keeps both in step.
qreal lightboxSpringCurve(qreal progress)
{
    return JunkCardRules::springProgress(progress * kSpringMs / 1000.0, 0.3, 0.6);
}

} // namespace

// The panel's column: header, divider, content; the lightbox paints its surface behind it.
class JunkLightbox::Panel final : public QWidget
{
public:
    explicit Panel(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(u"lightboxPanel"_s);
        column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
    }
    // Public so that rebuildPanel can empty and refill it.
    QVBoxLayout *column;
};

JunkLightbox::JunkLightbox(QList<JunkItem> items, IndexBinding index, Actions actions, Services services,
    QWidget *parent)
    : QWidget(parent)
    , m_items(std::move(items))
    , m_binding(std::move(index))
    , m_actions(std::move(actions))
    , m_services(std::move(services))
{
    setObjectName(u"junkLightbox"_s);
    setAttribute(Qt::WA_TranslucentBackground);
    setAutoFillBackground(false);
    m_panel = new Panel(this);
    m_panel->hide();
    // Children of the lightbox and not of the panel, because they can sit outside the panel's
    // edges and would be cut off there.
    m_previous = new LightboxStepButton(u"chevron.left"_s, this);
    m_next = new LightboxStepButton(u"chevron.right"_s, this);
    connect(m_previous, &QToolButton::clicked, this, &JunkLightbox::showPrevious);
    connect(m_next, &QToolButton::clicked, this, &JunkLightbox::showNext);
    // A child of the panel, so it moves and hides with it. The handle outlives header rebuilds,
    // which is why rebuildPanel has to raise it again.
    m_resizeHandle = new LightboxResizeHandle(
        [this](const QPointF &t) { resizeDragged(t); }, [this] { resizeEnded(); }, m_panel);
    m_resizeHandle->setObjectName(u"resizeHandle"_s);
    m_resizeHandle->setFixedSize(m_resizeHandle->sizeHint());
    m_toast = new QLabel(this);
    m_toast->setObjectName(u"copiedToast"_s);
    // The selector names the toast itself; a bare QLabel rule would also give the two labels
    // inside it the background and round corners.
    m_toast->setStyleSheet(u"QLabel#copiedToast { background: rgb(52,199,89); border-radius: 22px; }"_s);
    auto *toastRow = new QHBoxLayout(m_toast);
    toastRow->setContentsMargins(18, 12, 18, 12);
    toastRow->setSpacing(6);
    QFont bold;
    bold.setPointSizeF(15);
    bold.setBold(true);
    auto *check = new QLabel(m_toast);
    check->setPixmap(PaintedPixmap::draw(QSize(18, 18), devicePixelRatioF(), [](QPainter &painter) {
        painter.setRenderHint(QPainter::Antialiasing);
        SymbolImage::paint(painter, u"checkmark.circle.fill"_s, QRectF(0, 0, 18, 18), kLightboxGreen, Qt::white);
    }));
    toastRow->addWidget(check);
    auto *toastText = JunkCardContent::textLabel(u"Copied!"_s, bold, Qt::white, m_toast);
    toastText->setObjectName(u"copiedToastText"_s);
    toastRow->addWidget(toastText);
    m_toast->hide();
    m_scaleAnimation = new QVariantAnimation(this);
    m_scaleAnimation->setDuration(kSpringMs);
    QEasingCurve spring;
    spring.setCustomType(&lightboxSpringCurve);
    m_scaleAnimation->setEasingCurve(spring);
    // Only the painted surface follows the scale. The child widgets keep their size, so a frame of
    // the animation costs a repaint and no new layout.
    connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shownScale = value.toDouble();
        update();
    });
    // The curve ends a hair short of its target; the end value is exact.
    connect(m_scaleAnimation, &QVariantAnimation::finished, this, [this] {
        m_shownScale = m_scaleAnimation->endValue().toDouble();
        update();
    });
    // Whether the header has a send button depends on the assistant being available, so the panel
    // is rebuilt when that changes.
    if (m_services.assistant)
        connect(m_services.assistant, &JunkAssistant::availableChanged, this, &JunkLightbox::rebuildPanel);
    // Comes last because it reaches the panel, step buttons, handle and toast, which must exist by
    // then.
    refresh();
}

JunkLightbox::~JunkLightbox()
{
    // By the time the base destructor runs, hideEvent no longer reaches this class, so the key
    // filter is taken off here.
    watchKeys(false);
    // Their choices call back into this lightbox.
    delete m_lifetimePopover.data();
    delete m_colourPopover.data();
}

void JunkLightbox::setItems(QList<JunkItem> items)
{
    m_items = std::move(items);
    refresh();
}

const QList<JunkItem> &JunkLightbox::items() const
{
    return m_items;
}

int JunkLightbox::index() const
{
    return m_index;
}

std::optional<JunkItem> JunkLightbox::current() const
{
    // An empty list or an index left beyond a shortened list gives no item, and callers treat that
    // as nothing to act on. This reads the live list, while m_shown is the copy the header was
    // built from.
    if (m_index < 0 || m_index >= m_items.size())
        return std::nullopt;
    return m_items.at(m_index);
}

void JunkLightbox::setFramed(bool framed)
{
    m_framed = framed;
    placeChildren();
    update();
}

bool JunkLightbox::isFramed() const
{
    return m_framed;
}

bool JunkLightbox::justCopied() const
{
    return m_justCopied;
}

bool JunkLightbox::justSent() const
{
    return m_justSent;
}

bool JunkLightbox::showLifetime() const
{
    return !m_lifetimePopover.isNull();
}

bool JunkLightbox::showColors() const
{
    return !m_colourPopover.isNull();
}

double JunkLightbox::scale() const
{
    return m_justCopied ? 1.02 : 1.0;
}

double JunkLightbox::shownScale() const
{
    return m_shownScale;
}

void JunkLightbox::animateScale()
{
    // Stopping does not emit finished, so the old end value is not applied. The new run starts
    // from the scale drawn at this moment, which avoids a jump when one flash is cut short.
    m_scaleAnimation->stop();
    // Comparing doubles exactly works at rest because the finished handler stores the end value
    // itself.
    if (m_shownScale == scale())
        return;
    m_scaleAnimation->setStartValue(m_shownScale);
    m_scaleAnimation->setEndValue(scale());
    m_scaleAnimation->start();
}

QSize JunkLightbox::panelSize() const
{
    return m_panelSize.toSize();
}

QPoint JunkLightbox::dragOffset() const
{
    return m_drag.offset().toPoint();
}

QRect JunkLightbox::panelRect() const
{
    // With nothing shown the rectangle is empty and contains no point, so a click anywhere on the
    // unframed lightbox counts as one on the backdrop.
    return m_shown ? m_panel->geometry() : QRect();
}

QWidget *JunkLightbox::panel() const
{
    return m_panel;
}

JunkLightboxContent *JunkLightbox::content() const
{
    return m_content;
}

AnchoredPopover *JunkLightbox::lifetimePopover() const
{
    return m_lifetimePopover;
}

AnchoredPopover *JunkLightbox::colourPopover() const
{
    return m_colourPopover;
}

bool JunkLightbox::watchesKeys() const
{
    return m_watchingKeys;
}

QColor JunkLightbox::tint() const
{
    // Without a label the colour is transparent, so paintEvent can fill with it unconditionally.
    if (!m_shown || !m_shown->color)
        return Qt::transparent;
    QColor colour = JunkColorPalette::color(*m_shown->color);
    colour.setAlphaF(0.10);
    return colour;
}

QColor JunkLightbox::borderColour() const
{
    if (!m_shown || !m_shown->color)
        return Qt::transparent;
    QColor colour = JunkColorPalette::color(*m_shown->color);
    colour.setAlphaF(0.55);
    return colour;
}

double JunkLightbox::borderWidth() const
{
    return m_shown && m_shown->color ? 2 : 0;
}

QDateTime JunkLightbox::now() const
{
    return m_services.clock ? m_services.clock() : QDateTime::currentDateTime();
}

void JunkLightbox::schedule(int ms, std::function<void()> work)
{
    // `this` goes along as the context for the scheduled work. Work runs only through a supplied
    // scheduler, and the end of both flashes and the close after Copy depend on it.
    if (m_services.schedule)
        m_services.schedule(std::chrono::milliseconds(ms), this, std::move(work));
}

void JunkLightbox::refresh()
{
    // With a getter the owner holds the index, and m_index is a copy renewed here. Without one,
    // m_index is the real value.
    m_index = m_binding.get ? m_binding.get() : m_index;
    const std::optional<JunkItem> next = current();
    // The header shows the position too: a new count or place rebuilds it.
    if (next != m_shown || m_items.size() != m_shownCount || m_index != m_shownIndex) {
        m_shown = next;
        m_shownCount = m_items.size();
        m_shownIndex = m_index;
        rebuildPanel();
    }
    const bool several = m_items.size() >= 2;
    m_previous->setVisible(m_shown && several);
    m_next->setVisible(m_shown && several);
    placeChildren();
    update();
}

void JunkLightbox::rebuildPanel()
{
    // Actions run from buttons of the old header; they go once the event is done.
    const auto retire = [](QWidget *widget) {
        if (!widget)
            return;
        widget->hide();
        widget->deleteLater();
    };
    retire(m_header);
    // The buttons die with the old header, so these pointers are cleared at once. m_send must stay
    // null when the new header has no send button, since refreshFeedback tests it.
    m_header = nullptr;
    m_copy = nullptr;
    m_send = nullptr;
    m_panel->setVisible(m_shown.has_value());
    if (!m_shown) {
        retire(m_content);
        m_content = nullptr;
        return;
    }
    buildHeader(*m_shown);
    // Lists what the content view depends on. A new colour, pin or lifetime is not in it, so such
    // a change renews the header and keeps the content widget with its state. A field the content
    // starts to show must be added here.
    const auto sameContent = [](const JunkItem &a, const JunkItem &b) {
        return a.id == b.id && a.kind == b.kind && a.plainText == b.plainText && a.richHTML == b.richHTML
            && a.richRTFDBase64 == b.richRTFDBase64 && a.mediaFile == b.mediaFile && a.fileRefPath == b.fileRefPath
            && a.fileRefName == b.fileRefName && a.files == b.files;
    };
    if (!m_content || !sameContent(m_content->item(), *m_shown)) {
        retire(m_content);
        const JunkItem item = *m_shown;
        JunkLightboxContent::Actions actions;
        // These look up the item at the moment of the click, so they act on the scrap then
        // current. The path closures below need no item and are passed on as they are.
        actions.onCopy = [this] {
            if (const auto shown = current(); shown && m_actions.onCopy)
                m_actions.onCopy(*shown);
        };
        actions.onOpenFile = [this] {
            if (const auto shown = current(); shown && m_actions.onOpenFile)
                m_actions.onOpenFile(*shown);
        };
        actions.onOpenLink = [this] {
            if (const auto shown = current(); shown && m_actions.onOpenLink)
                m_actions.onOpenLink(*shown);
        };
        actions.onOpenPath = m_actions.onOpenPath;
        actions.onCopyPath = m_actions.onCopyPath;
        actions.onRevealPath = m_actions.onRevealPath;
        m_content = new JunkLightboxContent(item, m_services.store, std::move(actions), m_panel);
    }
    auto *column = m_panel->column;
    // Deletes the layout items and not their widgets, which belong to the panel. The divider and a
    // kept content widget are added again below.
    while (column->count())
        delete column->takeAt(0);
    column->addWidget(m_header);
    // Made once and found by name on later rebuilds, so dividers do not pile up.
    auto *divider = m_panel->findChild<QFrame *>(u"headerDivider"_s);
    if (!divider) {
        divider = new QFrame(m_panel);
        divider->setObjectName(u"headerDivider"_s);
        divider->setFrameShape(QFrame::HLine);
        divider->setFrameShadow(QFrame::Sunken);
    }
    column->addWidget(divider);
    column->addWidget(m_content, 1);
    // Made while the panel may be on screen: shown now, not on the layout's next pass.
    m_header->show();
    divider->show();
    m_content->show();
    // Widgets made since then lie above the handle, so it is brought back on top.
    m_resizeHandle->raise();
    // A new header starts with resting buttons. If a rebuild falls within a flash, this puts
    // "Copied!" or "Sent!" back.
    refreshFeedback();
}

void JunkLightbox::buildHeader(const JunkItem &item)
{
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    const QColor text = palette().color(QPalette::ButtonText);
    const QColor accent = palette().color(QPalette::Highlight);
    const QFont caption = JunkCardContent::font(JunkCardContent::TextStyle::Caption);
    // The header doubles as the area that moves the panel; its buttons keep their own presses.
    auto *header = new LightboxDragArea(
        [this](const QPointF &t) { moveDragged(t); }, [this] { moveEnded(); }, m_panel);
    header->setObjectName(u"lightboxHeader"_s);
    m_header = header;
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 14, 16, 14);
    row->setSpacing(10);
    // The index counts from 0 and the text from 1, so index 0 of three items reads "1 of 3".
    auto *position = JunkCardContent::textLabel(
        u"%1 of %2"_s.arg(m_index + 1).arg(m_items.size()), caption, secondary, header);
    position->setObjectName(u"positionText"_s);
    row->addWidget(position);
    auto *added = JunkCardContent::textLabel(u"· Added "_s + item.timestampLabel(now()), caption, secondary, header);
    added->setObjectName(u"addedText"_s);
    row->addWidget(added);

    auto *lifetime = new QToolButton(header);
    lifetime->setObjectName(u"lifetimeButton"_s);
    lifetime->setFocusPolicy(Qt::NoFocus);
    // The badge is a layout of labels inside a tool button, whose own size hint knows just its
    // text and icon. The size is therefore fixed from the layout below: a badge 19 points high is
    // raised to 28, the minimum of the other header buttons.
    auto *badge = new QHBoxLayout(lifetime);
    badge->setContentsMargins(8, 4, 8, 4);
    badge->setSpacing(3);
    if (item.pinned)
        badge->addWidget(JunkCardContent::symbolLabel(u"pin.fill"_s, 11, accent, lifetime));
    badge->addWidget(JunkCardContent::symbolLabel(u"clock"_s, 11, text, lifetime));
    auto *left = JunkCardContent::textLabel(
        JunkCardRules::remainingLifetimeText(item.expiresAt, now()), caption, text, lifetime);
    left->setObjectName(u"timeLeft"_s);
    badge->addWidget(left);
    badge->addWidget(JunkCardContent::symbolLabel(u"chevron.down"_s, 8, text, lifetime));
    lifetime->setFixedSize(badge->sizeHint().expandedTo(QSize(0, 28)));
    connect(lifetime, &QToolButton::clicked, this, &JunkLightbox::openLifetimePopover);
    row->addWidget(lifetime);

    auto *colour = item.color
        ? headerButton(u"colourButton"_s, {}, u"circle.fill"_s, JunkColorPalette::color(*item.color), header)
        : headerButton(u"colourButton"_s, {}, u"circle.dashed"_s, secondary, header);
    colour->setToolTip(u"Colour label"_s);
    connect(colour, &QToolButton::clicked, this, &JunkLightbox::openColourPopover);
    row->addWidget(colour);
    row->addStretch(1);

    // The closure is copied into the click handler because the parameter is gone when this
    // returns. A button whose action is empty is still shown and its click does nothing.
    const auto add = [&](const QString &name, const QString &title, const QString &symbol, const QColor &tint,
                         std::function<void(const JunkItem &)> action) {
        auto *button = headerButton(name, title, symbol, tint, header);
        connect(button, &QToolButton::clicked, this, [this, action] {
            if (const auto shown = current(); shown && action)
                action(*shown);
        });
        row->addWidget(button);
        return button;
    };
    if (JunkCardRules::takesEdit(item.kind))
        add(u"editButton"_s, u"Edit"_s, u"pencil"_s, text, m_actions.onEdit);
    m_copy = headerButton(u"copyButton"_s, u"Copy"_s, u"doc.on.doc"_s, text, header);
    connect(m_copy, &QToolButton::clicked, this, &JunkLightbox::copyCurrent);
    row->addWidget(m_copy);
    // A missing assistant counts as an unavailable one.
    if (JunkCardRules::showsSend(item, m_services.assistant && m_services.assistant->available())) {
        m_send = headerButton(u"sendButton"_s, u"Send to Penwick"_s, u"paperplane.fill"_s, accent, header);
        connect(m_send, &QToolButton::clicked, this, &JunkLightbox::sendCurrent);
        row->addWidget(m_send);
    }
    if (item.kind == JunkKind::FileRef)
        add(u"openButton"_s, u"Open"_s, u"arrow.up.forward.app"_s, text, m_actions.onOpenFile);
    if (item.isLink())
        add(u"openLinkButton"_s, u"Open link"_s, u"safari"_s, text, m_actions.onOpenLink);
    add(u"deleteButton"_s, u"Delete"_s, u"trash"_s, QColor(255, 59, 48), m_actions.onDelete);
    auto *close = headerButton(u"closeButton"_s, {}, u"xmark.circle.fill"_s, secondary, header);
    close->setAutoRaise(true);
    close->setIconSize(QSize(20, 20));
    close->setToolTip(u"Close"_s);
    connect(close, &QToolButton::clicked, this, [this] {
        if (m_actions.onClose)
            m_actions.onClose();
    });
    row->addWidget(close);
}

void JunkLightbox::refreshFeedback()
{
    const QColor text = palette().color(QPalette::ButtonText);
    // Called on a rebuild and whenever a flash starts or ends, so it sets every changing property
    // both ways and does not rely on the earlier look.
    if (m_copy) {
        const QString symbol = m_justCopied ? u"checkmark.circle.fill"_s : u"doc.on.doc"_s;
        m_copy->setIcon(SymbolImage::icon(symbol, m_justCopied ? kLightboxGreen : text));
        m_copy->setProperty("symbol", symbol);
        m_copy->setText(m_justCopied ? u"Copied!"_s : u"Copy"_s);
        m_copy->setStyleSheet(m_justCopied ? u"QToolButton { color: rgb(52,199,89); }"_s : QString());
        // Disabled for the length of the flash, so a second click can't schedule a second close.
        m_copy->setEnabled(!m_justCopied);
    }
    if (m_send) {
        const QString symbol = m_justSent ? u"checkmark.circle.fill"_s : u"paperplane.fill"_s;
        m_send->setIcon(
            SymbolImage::icon(symbol, m_justSent ? kLightboxGreen : palette().color(QPalette::Highlight)));
        m_send->setProperty("symbol", symbol);
        m_send->setText(m_justSent ? u"Sent!"_s : u"Send to Penwick"_s);
        m_send->setStyleSheet(m_justSent ? u"QToolButton { color: rgb(52,199,89); }"_s : QString());
        m_send->setEnabled(!m_justSent);
    }
    m_toast->setVisible(m_justCopied && m_shown);
    // Sized before placeChildren runs, which centres the toast by its current size.
    m_toast->adjustSize();
    m_toast->raise();
    placeChildren();
    update();
}

void JunkLightbox::placeChildren()
{
    QRect panel;
    if (m_framed) {
        // In its own window the panel fills everything; the chosen size and drag offset apply only
        // to the overlay.
        panel = rect();
    } else {
        const QSize size = m_panelSize.toSize();
        // QRect's centre rounds down, and the added point makes up for it. In a 100-point width
        // the centre is 49, so 50 is used; a 40-point panel then starts at 30 and leaves 30 on
        // both sides.
        const QPoint centre = rect().center() + QPoint(1, 1) + m_drag.offset().toPoint();
        panel = QRect(centre - QPoint(size.width() / 2, size.height() / 2), size);
    }
    m_panel->setGeometry(panel);
    m_resizeHandle->move(panel.width() - m_resizeHandle->width(), panel.height() - m_resizeHandle->height());
    m_resizeHandle->raise();
    const int y = panel.center().y() - m_previous->height() / 2;
    // The overlay's buttons are pushed out past the panel's edges by kStepButtonShift. A framed
    // panel has no room outside it, so they sit 8 points inside.
    const int inset = m_framed ? 8 : -kStepButtonShift;
    m_previous->move(panel.left() + inset - 2, y);
    // right() is the last column within the panel, so 1 is added to get the edge. The circle then
    // ends `inset` points before that edge, mirroring the previous button.
    m_next->move(panel.right() + 1 - kStepButtonSide - inset - 2, y);
    m_previous->raise();
    m_next->raise();
    m_toast->move(panel.center() - QPoint(m_toast->width() / 2, m_toast->height() / 2));
}

void JunkLightbox::copyCurrent()
{
    const std::optional<JunkItem> shown = current();
    if (!shown)
        return;
    if (m_actions.onCopy)
        m_actions.onCopy(*shown);
    // Set before the two calls below, which both read it: one for the button and toast, the other
    // for the target scale.
    m_justCopied = true;
    refreshFeedback();
    animateScale();
    // Runs even when the user has stepped on meanwhile: Copy always closes.
    schedule(kCopyCloseMs, [this] {
        m_justCopied = false;
        refreshFeedback();
        animateScale();
        if (m_actions.onClose)
            m_actions.onClose();
    });
}

void JunkLightbox::sendCurrent()
{
    const std::optional<JunkItem> shown = current();
    // While "Sent!" shows, another send is refused here as well as by the disabled button.
    if (!shown || !m_services.assistant || m_justSent)
        return;
    // Owned by the lightbox, so an answer that comes after it is gone finds no handler to run.
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        watcher->deleteLater();
        // A cancelled future finishes without a result, and result() must not be called then. A
        // failed send leaves the button as it was.
        if (!watcher->future().resultCount() || !watcher->result())
            return;
        m_justSent = true;
        refreshFeedback();
        schedule(kSentMs, [this] {
            m_justSent = false;
            refreshFeedback();
        });
    });
    // Set after the connection, so a future that is already finished is still noticed.
    watcher->setFuture(m_services.assistant->send(*shown));
}

void JunkLightbox::showPrevious()
{
    step(-1);
}

void JunkLightbox::showNext()
{
    step(1);
}

void JunkLightbox::step(int amount)
{
    if (m_items.size() < 2)
        return;
    const int next = JunkLightboxRules::stepped(m_index, int(m_items.size()), amount);
    // With a setter the owner stores the new index and refresh() reads it back through the getter,
    // so the owner has the last word on where the step lands.
    if (m_binding.set)
        m_binding.set(next);
    else
        m_index = next;
    refresh();
}

bool JunkLightbox::handleKeyDown(int key)
{
    // True means the key belongs to the lightbox, even when there is no neighbour to step to or no
    // close action.
    switch (key) {
    case Qt::Key_Escape:
        if (m_actions.onClose)
            m_actions.onClose();
        return true;
    case Qt::Key_Left:
        step(-1);
        return true;
    case Qt::Key_Right:
        step(1);
        return true;
    default:
        return false;
    }
}

void JunkLightbox::openLifetimePopover()
{
    if (m_lifetimePopover || !m_shown)
        return;
    QWidget *anchor = m_header ? m_header->findChild<QWidget *>(u"lifetimeButton"_s) : nullptr;
    // The popover keeps this copy, so a choice goes to the scrap it was opened for even if the
    // user steps on meanwhile. The header's buttons work the other way and use the current one.
    const JunkItem item = *m_shown;
    auto dismiss = [this] {
        if (m_lifetimePopover)
            m_lifetimePopover->close();
    };
    auto *content = new LifetimePopover(
        item,
        [this, item](JunkTTL ttl) {
            if (m_actions.onSetLifetime)
                m_actions.onSetLifetime(item, ttl);
        },
        [this, item] {
            if (m_actions.onPin)
                m_actions.onPin(item);
        },
        [this, item] {
            if (m_actions.onUnpin)
                m_actions.onUnpin(item);
        },
        dismiss);
    // If the button can't be found the popover hangs on the lightbox itself. The pointer clears
    // itself when the popover is deleted, which lets the next click open a new one.
    m_lifetimePopover = new AnchoredPopover(content, anchor ? anchor : this);
    m_lifetimePopover->popUp();
}

void JunkLightbox::openColourPopover()
{
    if (m_colourPopover || !m_shown)
        return;
    QWidget *anchor = m_header ? m_header->findChild<QWidget *>(u"colourButton"_s) : nullptr;
    const JunkItem item = *m_shown;
    auto pick = [this, item](std::optional<JunkColor> choice) {
        // The owner's action runs first and may bring a new list and header with it, so the
        // popover pointer is tested after it and not before.
        if (m_actions.onSetColor)
            m_actions.onSetColor(item, choice);
        if (m_colourPopover)
            m_colourPopover->close();
    };
    m_colourPopover = new AnchoredPopover(new ColorPickerPopover(item.color, pick), anchor ? anchor : this);
    m_colourPopover->popUp();
}

void JunkLightbox::moveDragged(const QPointF &translation)
{
    // dragged() gets the window as well as the framed flag; the panel is placed again only when it
    // returns true.
    if (!m_drag.dragged(*window(), m_framed, translation))
        return;
    placeChildren();
    update();
}

void JunkLightbox::moveEnded()
{
    m_drag.ended();
}

void JunkLightbox::resizeDragged(const QPointF &translation)
{
    // Worked out from the size at the start of the drag, because the translation is the total so
    // far; starting from the last size would add the same distance again with each move.
    m_panelSize = JunkLightboxRules::resized(m_resizeStartSize, translation);
    // In a framed lightbox the panel follows the window, so the window is what must change size.
    if (m_framed)
        window()->resize(m_panelSize.toSize());
    placeChildren();
    update();
}

void JunkLightbox::resizeEnded()
{
    // The next drag starts from the size this one reached.
    m_resizeStartSize = m_panelSize;
}

void JunkLightbox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!m_framed)
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, kBackdropOpacity));
    if (!m_shown)
        return;
    const QRectF base = m_panel->geometry();
    // While "Copied!" shows the surface grows a little about its centre.
    const double scale = m_framed ? 1.0 : m_shownScale;
    const QRectF box(base.center() - QPointF(base.width() * scale / 2, base.height() * scale / 2),
        base.size() * scale);
    QPainterPath path;
    if (m_framed)
        path.addRect(box);
    else
        path.addRoundedRect(box, kPanelRadius, kPanelRadius);
    if (!m_framed)
        CardPalette::paintSoftShadow(painter, path, QColor(0, 0, 0, 84), 30, QPointF());
    // The opaque surface comes before the tint, so the label's 10 percent colour mixes with the
    // window colour and not with the dark backdrop.
    painter.fillPath(path, palette().color(QPalette::Window));
    painter.fillPath(path, tint());
    if (borderWidth() > 0) {
        // Stroked on the inside edge.
        QPainterPath inner;
        // A 2-point pen is centred on its path, so moving the path in by 1 keeps the line within
        // the surface. The radius shrinks by 1 as well, which keeps the corners parallel.
        const QRectF inset = box.adjusted(1, 1, -1, -1);
        if (m_framed)
            inner.addRect(inset);
        else
            inner.addRoundedRect(inset, kPanelRadius - 1, kPanelRadius - 1);
        painter.setPen(QPen(borderColour(), borderWidth()));
        painter.drawPath(inner);
    }
}

void JunkLightbox::mousePressEvent(QMouseEvent *event)
{
    // Remembers that the press began on the backdrop. A drag that starts in the panel and ends
    // outside, such as one selecting text, must not close the lightbox.
    m_backdropPressed = event->button() == Qt::LeftButton && !m_framed && !panelRect().contains(event->position().toPoint());
}

void JunkLightbox::mouseReleaseEvent(QMouseEvent *event)
{
    // Reset on every release, whichever button it was, so an old press can't pair with a later
    // release.
    const bool wasPressed = std::exchange(m_backdropPressed, false);
    if (wasPressed && event->button() == Qt::LeftButton && !panelRect().contains(event->position().toPoint())
        && m_actions.onClose)
        m_actions.onClose();
}

void JunkLightbox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void JunkLightbox::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The filter is on the application, so it is kept only while the lightbox is visible; a hidden
    // one would swallow Escape and the arrows everywhere.
    watchKeys(true);
}

void JunkLightbox::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    watchKeys(false);
}

void JunkLightbox::watchKeys(bool on)
{
    // Repeated calls with the same value do nothing, and without an application object there is
    // nothing to install on or remove from.
    if (on == m_watchingKeys || !qApp)
        return;
    m_watchingKeys = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

bool JunkLightbox::eventFilter(QObject *watched, QEvent *event)
{
    // Sees the events of the whole application, so keys work wherever the focus is. What is not
    // one of the three keys is passed on untouched.
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent *>(event)->key();
    if (key != Qt::Key_Escape && key != Qt::Key_Left && key != Qt::Key_Right)
        return QWidget::eventFilter(watched, event);
    if (event->type() == QEvent::ShortcutOverride) {
        // Claimed, so no shortcut of another window takes the key before it reaches here.
        event->accept();
        return true;
    }
    handleKeyDown(key);
    // Ends the delivery, so one press makes one step and does not also reach the focused widget.
    return true;
}
