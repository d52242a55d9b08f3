/*
 * Shows one scrap as a card: a header of badges and buttons, the content, an optional transfer row
 * and a footer. rebuild() recreates everything that depends on the scrap or the width, while
 * refreshLooks() only updates icons, the badge and the right-click catcher from the current flags.
 * User actions go out through the callbacks and services, and a changed scrap comes back through
 * setItem(). The copied and hovering flags also decide the target scale, which an animation feeds
 * to paintEvent().
 */
#include "JunkWindow/Views/JunkCard.h"

#include <QEvent>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QToolButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "Junk/JunkAssistant.h"
#include "JunkCurtain/Views/RightClickCatcher.h"
#include "JunkWindow/JunkCardRules.h"
#include "JunkWindow/Views/ColorPickerPopover.h"
#include "JunkWindow/Views/JunkCardContent.h"
#include "JunkCurtain/Views/JunkColorPalette.h"
#include "JunkWindow/Views/LifetimePopover.h"
#include "Platform/Views/AnchoredPopover.h"
#include "Platform/Views/SymbolImage.h"
#include "Ruzoda/RuzodaManager.h"
#include "Ruzoda/Views/RuzodaXferDots.h"

using namespace Qt::StringLiterals;

namespace
{

// The "Copied!" badge spells the same 52, 199, 89 in its style sheet, so the two need changing
// together.
const QColor kJunkCardGreen(52, 199, 89);

QLabel *junkCardText(const QString &objectName, const QString &text, const QFont &font, const QColor &colour,
    QWidget *parent)
{
    QLabel *label = JunkCardContent::textLabel(text, font, colour, parent);
    label->setObjectName(objectName);
    return label;
}

// The device a scrap came from, on one line: the whole name when the header row has room,
// cut with an ellipsis to the room there is otherwise.
class JunkOriginLabel final : public QLabel
{
public:
    // Line breaks in the name become spaces, since the label measures and elides it as a single
    // line.
    JunkOriginLabel(const QString &origin, QWidget *parent)
        : QLabel(parent)
        , m_full(QString(origin).replace(u'\n', u' '))
    {
        setObjectName(u"originText"_s);
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    // Measured from the full name and not from the shown text: once elided, the label would
    // otherwise ask for the short width and not grow back when the row gets wider.
    QSize sizeHint() const override
    {
        return { fontMetrics().horizontalAdvance(m_full) + 1, fontMetrics().height() };
    }
    // Lets the row squeeze the name down to about one wide letter and an ellipsis instead of
    // forcing the card wider.
    QSize minimumSizeHint() const override
    {
        return { fontMetrics().horizontalAdvance(u"W…"_s), fontMetrics().height() };
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Always elides from m_full, so widening restores letters that an earlier, narrower size
        // cut off.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

// Turns the animation's 0 to 1 progress into seconds for the spring formula: halfway through, it
// asks for the position at half of kSpringSettleMs. It is a free function because QEasingCurve
// takes a plain function pointer, which cannot carry captures.
qreal junkCardSpringCurve(qreal progress)
{
    return JunkCardRules::springProgress(progress * JunkCardRules::kSpringSettleMs / 1000.0);
}

qreal junkCardEaseOutCurve(qreal progress)
{
    return JunkCardRules::easeOutProgress(progress);
}

} // namespace

// The badge, the catcher and the animation are children of the card and not of m_body, so they
// outlive each rebuild. They have to be created before the first rebuild(), which raises the badge
// and the catcher and refreshes both.
JunkCard::JunkCard(const JunkItem &item, const QDateTime &now, int width, Actions actions, Services services,
    QWidget *parent)
    : QWidget(parent)
    , m_item(item)
    , m_now(now)
    , m_width(width)
    , m_actions(std::move(actions))
    , m_services(std::move(services))
{
    setObjectName(u"junkCard"_s);
    setProperty("junkScrapID", item.id.toString(QUuid::WithoutBraces));
    setAttribute(Qt::WA_Hover);
    setContextMenuPolicy(Qt::NoContextMenu);
    setFixedWidth(width);
    m_stack = new QVBoxLayout(this);
    m_stack->setContentsMargins(10, 10, 10, 10);
    m_stack->setSpacing(0);
    m_copiedBadge = new QLabel(u"Copied!"_s, this);
    m_copiedBadge->setObjectName(u"copiedBadge"_s);
    QFont bold = JunkCardContent::font(JunkCardContent::TextStyle::Caption, true);
    bold.setBold(true);
    m_copiedBadge->setFont(bold);
    m_copiedBadge->setStyleSheet(u"QLabel { color: white; background: rgb(52,199,89); border-radius: 11px; "
                                 "padding: 6px 12px; }"_s);
    m_copiedBadge->hide();
    m_catcher = new RightClickCatcher(this, [this] {
        if (m_actions.onDelete)
            m_actions.onDelete();
    });
    m_scaleAnimation = new QVariantAnimation(this);
    connect(m_scaleAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shownScale = value.toDouble();
        update();
    });
    // The curves end a hair short of their target; the end value is exact.
    connect(m_scaleAnimation, &QVariantAnimation::finished, this, [this] {
        m_shownScale = m_scaleAnimation->endValue().toDouble();
        update();
    });
    // Whether the send button exists is decided while the header is built, so a change in
    // availability needs a rebuild and not just a refresh.
    if (m_services.assistant)
        connect(m_services.assistant, &JunkAssistant::availableChanged, this, &JunkCard::rebuild);
    rebuild();
}

JunkCard::~JunkCard() = default;

const JunkItem &JunkCard::item() const
{
    return m_item;
}

void JunkCard::setItem(const JunkItem &item)
{
    // An equal scrap costs nothing; any difference replaces the whole body.
    if (item == m_item)
        return;
    m_item = item;
    rebuild();
}

// Swaps the lifetime text in place rather than rebuilding, so passing time leaves the buttons and
// the content widget alone.
void JunkCard::setNow(const QDateTime &now)
{
    m_now = now;
    if (m_badge)
        m_badge->setText(JunkCardRules::remainingLifetimeText(m_item.expiresAt, m_now));
}

void JunkCard::setCardWidth(int width)
{
    if (width == m_width)
        return;
    m_width = width;
    setFixedWidth(width);
    // The content widget is given its width when it is created, so it has to be made again for the
    // new one.
    rebuild();
}

// Reaches the catcher through refreshLooks(), which combines the setting with the scrap's pinned
// state.
void JunkCard::setTwoFingerDelete(bool on)
{
    m_services.twoFingerDelete = on;
    refreshLooks();
}

bool JunkCard::isHovering() const
{
    return m_hovering;
}

bool JunkCard::justCopied() const
{
    return m_justCopied;
}

bool JunkCard::justSent() const
{
    return m_justSent;
}

double JunkCard::scale() const
{
    // Copying outranks hovering: a hovered card goes from 1.02 to 1.03 during the flash, then back
    // to 1.02, or to 1.0 if the pointer has left meanwhile.
    return m_justCopied ? 1.03 : m_hovering ? 1.02 : 1.0;
}

double JunkCard::shownScale() const
{
    return m_shownScale;
}

QVariantAnimation *JunkCard::scaleAnimation() const
{
    return m_scaleAnimation;
}

// Moves the painted scale towards scale(), with the spring curve for copying and the ease-out for
// hovering. It starts from the scale now shown, so interrupting a running animation causes no
// jump. Callers set their flag first, because the target is read from the flags here.
void JunkCard::animateScale(bool spring)
{
    const double target = scale();
    m_scaleAnimation->stop();
    // The exact comparison works because the finished handler stores the end value itself.
    // Entering the card while the flash rests at 1.03 leaves the target at 1.03, so nothing
    // starts.
    if (m_shownScale == target)
        return;
    m_scaleAnimation->setStartValue(m_shownScale);
    m_scaleAnimation->setEndValue(target);
    m_scaleAnimation->setDuration(spring ? JunkCardRules::kSpringSettleMs : JunkCardRules::kHoverEaseMs);
    QEasingCurve curve;
    curve.setCustomType(spring ? &junkCardSpringCurve : &junkCardEaseOutCurve);
    m_scaleAnimation->setEasingCurve(curve);
    m_scaleAnimation->start();
}

RightClickCatcher *JunkCard::catcher() const
{
    return m_catcher;
}

// Without a schedule service the work is dropped, not run at once.
void JunkCard::schedule(int ms, std::function<void()> work)
{
    if (m_services.schedule)
        m_services.schedule(std::chrono::milliseconds(ms), this, std::move(work));
}

// Serves both the header button and the content's own copy action, so either one gives the same
// flash. The flag is set before the two calls below it because both read it.
void JunkCard::runCopy()
{
    if (m_actions.onCopy)
        m_actions.onCopy();
    m_justCopied = true;
    refreshLooks();
    animateScale(true);
    // Each press schedules its own reset; the first one due ends the flash.
    schedule(kCopyFlashMs, [this] {
        m_justCopied = false;
        refreshLooks();
        animateScale(true);
    });
}

void JunkCard::runSend()
{
    // With no assistant there is nothing to send to, and while the check mark shows another send
    // is refused.
    if (!m_services.assistant || m_justSent)
        return;
    auto *watcher = new QFutureWatcher<bool>(this);
    connect(watcher, &QFutureWatcher<bool>::finished, this, [this, watcher] {
        // The watcher is emitting this signal, so it can't be deleted outright; deferring the
        // deletion also keeps its result readable in the lines below.
        watcher->deleteLater();
        // A future can finish without a result, for example when cancelled, and then result() must
        // not be read. Such an ending and a false result both leave the button unchanged.
        if (!watcher->future().resultCount() || !watcher->result())
            return;
        m_justSent = true;
        refreshLooks();
        schedule(kSentCheckMs, [this] {
            m_justSent = false;
            refreshLooks();
        });
    });
    // The future is set after the connection so that one finishing very early still reaches the
    // handler.
    watcher->setFuture(m_services.assistant->send(m_item));
}

void JunkCard::runReceive()
{
    if (!JunkCardRules::awaitsReceive(m_item) || !m_item.ruzodaPeer.has_value())
        return;
    // A copy, so that if marking the store leads back to setItem() and replaces m_item, the fetch
    // below still gets the scrap as it was when the button was pressed.
    const JunkItem scrap = m_item;
    // Marked before the fetch starts: "sending" is the state in which buildTransferRow() shows
    // progress in place of the receive button.
    if (m_services.store)
        m_services.store->setRuzodaState(u"sending"_s, *scrap.ruzodaFileID);
    if (m_services.fetchFile)
        m_services.fetchFile(scrap);
    else
        RuzodaManager::shared().fetchOfferedFile(*scrap.ruzodaPeer, *scrap.ruzodaFileID, scrap);
}

bool JunkCard::showLifetime() const
{
    return !m_lifetimePopover.isNull();
}

AnchoredPopover *JunkCard::lifetimePopover() const
{
    return m_lifetimePopover;
}

// Opens at most one popover at a time; a second click while it exists does nothing.
void JunkCard::openLifetimePopover()
{
    if (m_lifetimePopover)
        return;
    // Looked up by name at each opening because rebuild() replaces the badge. The card itself
    // serves as the anchor if none is found.
    QWidget *anchor = findChild<QWidget *>(u"lifetimeBadge"_s);
    auto dismiss = [this] {
        if (m_lifetimePopover)
            m_lifetimePopover->close();
    };
    auto *content = new LifetimePopover(m_item, m_actions.onSetLifetime, m_actions.onPin, m_actions.onUnpin, dismiss);
    m_lifetimePopover = new AnchoredPopover(content, anchor ? anchor : this);
    m_lifetimePopover->popUp();
}

bool JunkCard::showColors() const
{
    return !m_colourPopover.isNull();
}

AnchoredPopover *JunkCard::colourPopover() const
{
    return m_colourPopover;
}

void JunkCard::openColourPopover()
{
    if (m_colourPopover)
        return;
    QWidget *anchor = findChild<QWidget *>(u"colourButton"_s);
    // Reports the choice and closes, without touching m_item: the card shows the new colour once
    // the changed scrap arrives through setItem(). The popover is checked after the callback,
    // since it may be gone by then.
    auto pick = [this](std::optional<JunkColor> choice) {
        if (m_actions.onSetColor)
            m_actions.onSetColor(choice);
        if (m_colourPopover)
            m_colourPopover->close();
    };
    m_colourPopover = new AnchoredPopover(new ColorPickerPopover(m_item.color, pick), anchor ? anchor : this);
    m_colourPopover->popUp();
}

// Deleting the body takes its buttons, labels and layout with it, so the pointers into it are
// cleared before anything can use them. The new body is then filled from top to bottom, and the
// column order is the order of the build calls.
void JunkCard::rebuild()
{
    delete m_body;
    m_badge = nullptr;
    m_copy = nullptr;
    m_send = nullptr;
    m_colourButton = nullptr;
    m_body = new QWidget(this);
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_stack->addWidget(m_body);
    buildHeader();
    JunkCardContent::Actions content { m_actions.onOpenLarge, m_actions.onOpenLink, m_actions.onOpenFile,
        m_actions.onOpenPath, m_actions.onCopyPath, [this] { runCopy(); } };
    // The 20 is the card's left and right margins of 10 each: a card 260 wide gives its content
    // 240.
    column->addWidget(new JunkCardContent(m_item, m_services.store, m_width - 20, std::move(content), m_body));
    buildTransferRow();
    buildFooter();
    // The new copy and send buttons have no icon until this call. It also carries a running
    // "Copied!" or sent flash over to the new widgets.
    refreshLooks();
    // A new child is stacked above its older siblings, so the body would cover both. The catcher
    // is raised last and ends up on top.
    m_copiedBadge->raise();
    m_catcher->raise();
}

QToolButton *JunkCard::headerButton(const QString &objectName, const QString &help)
{
    auto *button = new QToolButton(m_body);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setToolTip(help);
    button->setIconSize(QSize(13, 13));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

void JunkCard::buildHeader()
{
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    const QColor accent = palette().color(QPalette::Highlight);
    const QFont caption2 = JunkCardContent::font(JunkCardContent::TextStyle::Caption2);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    static_cast<QVBoxLayout *>(m_body->layout())->addLayout(row);

    row->addWidget(JunkCardContent::symbolLabel(JunkCardRules::kindSymbol(m_item), 11, secondary, m_body));

    auto *badge = new QToolButton(m_body);
    badge->setObjectName(u"lifetimeBadge"_s);
    badge->setAutoRaise(true);
    badge->setFocusPolicy(Qt::NoFocus);
    connect(badge, &QToolButton::clicked, this, &JunkCard::openLifetimePopover);
    auto *badgeRow = new QHBoxLayout(badge);
    badgeRow->setContentsMargins(0, 0, 0, 0);
    badgeRow->setSpacing(3);
    if (m_item.pinned)
        badgeRow->addWidget(JunkCardContent::symbolLabel(u"pin.fill"_s, 10, accent, badge));
    badgeRow->addWidget(JunkCardContent::symbolLabel(u"clock"_s, 10, secondary, badge));
    m_badge = junkCardText(
        u"remaining"_s, JunkCardRules::remainingLifetimeText(m_item.expiresAt, m_now), caption2, secondary, badge);
    badgeRow->addWidget(m_badge);
    badgeRow->addWidget(JunkCardContent::symbolLabel(u"chevron.down"_s, 7, secondary, badge));
    badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A tool button sizes itself from its own text and icon and ignores a layout placed inside it,
    // so its size is taken from the row's hint.
    badge->setFixedSize(badgeRow->sizeHint());
    row->addWidget(badge);

    // A missing origin and an empty one are treated alike; past this test the optional holds a
    // value and can be dereferenced.
    if (!m_item.origin.value_or(QString()).isEmpty()) {
        auto *origin = new QWidget(m_body);
        origin->setObjectName(u"origin"_s);
        origin->setToolTip(u"Shared from "_s + *m_item.origin);
        auto *originRow = new QHBoxLayout(origin);
        originRow->setContentsMargins(0, 0, 0, 0);
        originRow->setSpacing(2);
        originRow->addWidget(JunkCardContent::symbolLabel(u"antenna.radiowaves.left.and.right"_s, 10, secondary, origin));
        auto *originText = new JunkOriginLabel(*m_item.origin, origin);
        originText->setFont(caption2);
        QPalette tint = originText->palette();
        tint.setColor(QPalette::WindowText, secondary);
        originText->setPalette(tint);
        originRow->addWidget(originText);
        origin->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        row->addWidget(origin);
    }
    if (m_item.ruzodaState.has_value())
        row->addWidget(new RuzodaXferDots(*m_item.ruzodaState, 6, 7, m_body));
    row->addStretch(1);

    m_colourButton = headerButton(u"colourButton"_s, u"Colour label"_s);
    refreshColourButton();
    connect(m_colourButton, &QToolButton::clicked, this, &JunkCard::openColourPopover);
    row->addWidget(m_colourButton);
    // The edit button exists only when there is a callback, which is why its handler calls it
    // unchecked. The delete button is always there and checks on click.
    if (m_actions.onEdit) {
        auto *edit = headerButton(u"editButton"_s, u"Edit"_s);
        edit->setIcon(SymbolImage::icon(u"pencil"_s, secondary));
        connect(edit, &QToolButton::clicked, this, [this] { m_actions.onEdit(); });
        row->addWidget(edit);
    }
    m_copy = headerButton(u"copyButton"_s, u"Copy to clipboard"_s);
    connect(m_copy, &QToolButton::clicked, this, &JunkCard::runCopy);
    row->addWidget(m_copy);
    if (JunkCardRules::showsSend(m_item, m_services.assistant && m_services.assistant->available())) {
        m_send = headerButton(u"sendButton"_s, u"Send to Penwick"_s);
        connect(m_send, &QToolButton::clicked, this, &JunkCard::runSend);
        row->addWidget(m_send);
    }
    auto *remove = headerButton(u"deleteButton"_s, u"Delete"_s);
    remove->setIcon(SymbolImage::icon(u"trash"_s, secondary));
    connect(remove, &QToolButton::clicked, this, [this] {
        if (m_actions.onDelete)
            m_actions.onDelete();
    });
    row->addWidget(remove);
}

// Adds a progress block, a receive button or nothing. The "sending" state is tested first and
// returns, so progress and the receive button do not appear together.
void JunkCard::buildTransferRow()
{
    auto *column = static_cast<QVBoxLayout *>(m_body->layout());
    const QFont caption = JunkCardContent::font(JunkCardContent::TextStyle::Caption);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    if (m_item.ruzodaState == u"sending"_s) {
        auto *block = new QWidget(m_body);
        block->setObjectName(u"progressBlock"_s);
        auto *blockColumn = new QVBoxLayout(block);
        blockColumn->setContentsMargins(0, 0, 0, 0);
        blockColumn->setSpacing(3);
        auto *line = new QHBoxLayout;
        line->setSpacing(6);
        auto *spinner = new QProgressBar(block);
        // Equal minimum and maximum turn the bar into a busy indicator with no percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(11, 11);
        line->addWidget(spinner);
        line->addWidget(junkCardText(u"progressText"_s, JunkCardRules::progressText(m_item), caption, secondary, block));
        line->addStretch(1);
        blockColumn->addLayout(line);
        auto *bar = new QProgressBar(block);
        bar->setObjectName(u"progressBar"_s);
        bar->setRange(0, 1000);
        // The fraction is scaled to the bar's 0 to 1000: 0.5 gives 500, while 1.2 is held at 1000
        // and a negative value at 0.
        bar->setValue(static_cast<int>(std::clamp(m_item.ruzodaProgress, 0.0, 1.0) * 1000));
        bar->setTextVisible(false);
        bar->setFixedHeight(4);
        blockColumn->addWidget(bar);
        column->addWidget(block);
        return;
    }
    if (!JunkCardRules::awaitsReceive(m_item))
        return;
    auto *receive = new QToolButton(m_body);
    receive->setObjectName(u"receiveButton"_s);
    receive->setAutoRaise(true);
    receive->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    receive->setIcon(SymbolImage::icon(u"icloud.and.arrow.down"_s, palette().color(QPalette::Highlight)));
    receive->setText(JunkCardRules::receiveTitle(m_item.ruzodaSizeBytes));
    receive->setFont(caption);
    connect(receive, &QToolButton::clicked, this, &JunkCard::runReceive);
    column->addWidget(receive, 0, Qt::AlignLeft);
}

void JunkCard::buildFooter()
{
    QColor faint = palette().color(QPalette::PlaceholderText);
    // Scales the palette's own alpha instead of replacing it: a colour at 0.5 becomes 0.4, so the
    // footer stays fainter than the other secondary text.
    faint.setAlphaF(faint.alphaF() * 0.8);
    auto *row = new QHBoxLayout;
    row->setSpacing(4);
    row->addWidget(JunkCardContent::symbolLabel(u"calendar"_s, 9, faint, m_body));
    row->addWidget(junkCardText(u"added"_s, u"Added "_s + m_item.timestampLabel(m_now),
        JunkCardContent::font(JunkCardContent::TextStyle::Caption2), faint, m_body));
    row->addStretch(1);
    static_cast<QVBoxLayout *>(m_body->layout())->addLayout(row);
}

// Brings the existing widgets in line with the copied and sent flags without rebuilding. The send
// button may be absent, hence the null checks.
void JunkCard::refreshLooks()
{
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    if (m_copy) {
        m_copy->setIcon(m_justCopied ? SymbolImage::icon(u"checkmark.circle.fill"_s, kJunkCardGreen)
                                     : SymbolImage::icon(u"doc.on.doc"_s, secondary));
        // An icon cannot be asked which symbol it was made from, so the name is kept beside it.
        m_copy->setProperty("symbol", m_justCopied ? u"checkmark.circle.fill"_s : u"doc.on.doc"_s);
    }
    if (m_send) {
        m_send->setIcon(m_justSent ? SymbolImage::icon(u"checkmark.circle.fill"_s, kJunkCardGreen)
                                   : SymbolImage::icon(u"paperplane.fill"_s, palette().color(QPalette::Highlight)));
        m_send->setProperty("symbol", m_justSent ? u"checkmark.circle.fill"_s : u"paperplane.fill"_s);
        m_send->setEnabled(!m_justSent);
    }
    m_copiedBadge->setVisible(m_justCopied);
    // Sized before it is centred, since the position depends on its width: a badge 80 wide on a
    // card 260 wide lands at x = 90.
    m_copiedBadge->adjustSize();
    m_copiedBadge->move((width() - m_copiedBadge->width()) / 2, (height() - m_copiedBadge->height()) / 2);
    // Pinning protects a scrap from the right-click delete even when that setting is on; the
    // delete button still works.
    m_catcher->setCatching(m_services.twoFingerDelete && !m_item.pinned);
    update();
}

void JunkCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The badge is in no layout, so it has to be centred again whenever the card's size changes.
    m_copiedBadge->move((width() - m_copiedBadge->width()) / 2, (height() - m_copiedBadge->height()) / 2);
}

void JunkCard::refreshColourButton()
{
    if (!m_colourButton)
        return;
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    m_colourButton->setIcon(m_item.color
            ? SymbolImage::icon(u"circle.fill"_s, JunkColorPalette::color(*m_item.color))
            : SymbolImage::icon(u"circle.dashed"_s, secondary));
    m_colourButton->setProperty("symbol", m_item.color ? u"circle.fill"_s : u"circle.dashed"_s);
}

void JunkCard::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The icon is drawn in fixed colours, and the dashed circle takes its colour from the palette,
    // so it has to be made again.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange)
        refreshColourButton();
}

void JunkCard::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    m_hovering = true;
    animateScale(false);
}

void JunkCard::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    animateScale(false);
}

void JunkCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The card's frame grows about its centre; the margin leaves room for it.
    const double s = m_shownScale;
    const QRectF base = QRectF(rect()).adjusted(2, 2, -2, -2);
    const QPointF centre = base.center();
    // Only the painted frame is scaled, about its centre; the child widgets keep their size and
    // place, so hovering causes no relayout.
    const QRectF box(centre.x() - base.width() * s / 2, centre.y() - base.height() * s / 2, base.width() * s,
        base.height() * s);
    QPainterPath path;
    // The half-point inset keeps a 1-point stroke, which is centred on the path, within the box.
    path.addRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    QColor fill = palette().color(QPalette::Base);
    QColor stroke = palette().color(QPalette::PlaceholderText);
    double strokeWidth = 1;
    stroke.setAlphaF(0.18);
    if (m_item.color) {
        const QColor label = JunkColorPalette::color(*m_item.color);
        fill = label;
        fill.setAlphaF(0.1);
        stroke = label;
        stroke.setAlphaF(0.55);
    }
    // Tested after the label so that green wins the outline during the flash, while the fill keeps
    // the label's tint.
    if (m_justCopied) {
        stroke = kJunkCardGreen;
        stroke.setAlphaF(0.9);
        strokeWidth = 2;
    }
    painter.fillPath(path, fill);
    painter.setPen(QPen(stroke, strokeWidth));
    painter.drawPath(path);
}
