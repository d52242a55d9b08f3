/*
 * Lays out the home tab as one column of sections and keeps what shows, how tall it is and where
 * the bubbles sit in step with HomeScreen and StatusModel. build() creates the sections and
 * bubbles once; later signals only show, hide or move them through showSections() and
 * placeBubbles(), which read the current state afresh instead of trusting what a signal carried.
 * The bubbles share one overlay whose mask decides which clicks reach the sections. Card heights
 * make a round trip: an event filter offers the taller card's size hint to the screen, and the
 * screen answers with the height for the whole row.
 */
#include "SimpleHome/Views/SimpleHomeView.h"

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QShowEvent>
#include <QVBoxLayout>

#include "Foundation/Views/ApplicationIcon.h"
#include "Foundation/Views/SceneOpacityEffect.h"
#include "SimpleHome/Views/SimpleStorageCard.h"
#include "Notifications/NotificationCenterStore.h"
#include "Service/StatusModel.h"
#include "SimpleHome/CareClock.h"
#include "SimpleHome/InfoBubblePlacement.h"
#include "SimpleHome/SimpleHomeModel.h"
#include "SimpleHome/Views/AskBar.h"
#include "SimpleHome/Views/CareCardContent.h"
#include "SimpleHome/Views/ConversationPanel.h"
#include "SimpleHome/Views/DriveSetupCard.h"
#include "SimpleHome/Views/HomeCardStyle.h"
#include "SimpleHome/Views/HomeHeaderRow.h"
#include "SimpleHome/Views/PausedCard.h"
#include "SimpleHome/Views/SimpleSmartCareSheet.h"
#include "SimpleHome/Views/SuggestionGrid.h"
#include "SimpleHome/CardGeometry.h"
#include "SimpleHome/Views/CardInfoBubble.h"
#include "SimpleHome/Views/NotificationBubble.h"
#include "SimpleHome/Views/SimpleFeatureChip.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kPadding = 28;
constexpr int kSectionSpacing = 20;
constexpr int kStorageCardWidth = 430;
constexpr int kCareCardAppearMs = 500;
// The list's height limit before the bell has been placed.
constexpr double kBubbleFirstListHeight = 220;
const QColor kTeal(48, 176, 199);
const QColor kBlue(0, 122, 255);

// The colour comes in by value, so the shared constants keep their own alpha.
QColor withAlpha(QColor colour, double alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

// A section's background: a rounded rectangle with its fill and its inner borders.
class SectionPanel final : public QWidget
{
public:
    using Paint = std::function<void(QPainter &, const QRectF &, bool hovered)>;

    SectionPanel(Paint paint, QWidget *parent)
        : QWidget(parent)
        , m_paint(std::move(paint))
    {
        // Makes Qt repaint the panel when the pointer enters or leaves. Without it the hovered
        // flag passed to the painter would change with nothing drawn, and the care card would keep
        // its old tint.
        setAttribute(Qt::WA_Hover);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        m_paint(painter, QRectF(rect()), underMouse());
    }

private:
    Paint m_paint;
};

// Draws the blue card and then a white sheen along its inside edge. The fill is a little stronger
// under the pointer, at the top only: alpha 0.22 instead of 0.18, fading to 0.05 at the bottom
// either way.
void paintCareCard(QPainter &painter, const QRectF &rect, bool hovered)
{
    QLinearGradient fill(rect.topLeft(), rect.bottomLeft());
    fill.setColorAt(0, withAlpha(kBlue, hovered ? 0.22 : 0.18));
    fill.setColorAt(1, withAlpha(kBlue, 0.05));
    HomeCardStyle::paintRounded(painter, rect, 18, fill, withAlpha(kBlue, 0.22), 1);
    // The sheen's gradient ends at half the card's height. Below that a linear gradient repeats
    // its last colour, here fully transparent, so only the upper half of the outline is lit.
    QLinearGradient sheen(rect.topLeft(), QPointF(rect.left(), rect.center().y()));
    sheen.setColorAt(0, withAlpha(Qt::white, 0.5));
    sheen.setColorAt(1, withAlpha(Qt::white, 0));
    QPainterPath outline;
    // Inset by 1.5, the 1-wide pen covers the band from 1 to 2 inside the edge, so it lies beside
    // a 1-wide border drawn within the rectangle and not on top of it.
    outline.addRoundedRect(rect.adjusted(1.5, 1.5, -1.5, -1.5), 17, 17);
    painter.strokePath(outline, QPen(QBrush(sheen), 1));
}

// The overlay over the whole screen that holds the bubbles. While the notification bubble or
// a pinned information bubble shows, it takes every click: one outside the bubble closes it
// and reaches nothing beneath. Otherwise it takes clicks only on the information bubble and
// the sections take the rest.
class BubbleOverlay final : public QWidget
{
public:
    BubbleOverlay(std::function<void()> onBackdrop, QWidget *parent)
        : QWidget(parent)
        , m_onBackdrop(std::move(onBackdrop))
    {
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // Turns what shows at this moment into the overlay's mask; outside a mask a widget gets no
    // mouse events. The region is a snapshot, so the overlay's size and the bubbles' geometry and
    // visibility must be final before the call, and any later move needs another one.
    void takeClicks(bool backdrop)
    {
        m_backdrop = backdrop;
        QRegion region;
        if (backdrop) {
            region = QRegion(rect());
        } else {
            for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
                // Asked before the overlay itself shows: the bubble's own wish counts.
                if (!child->isHidden())
                    region += child->geometry();
            }
        }
        // An empty region means no bubble and no backdrop. The overlay then hides and keeps its
        // old mask, which has no effect until the next call replaces it.
        setVisible(!region.isEmpty());
        if (!region.isEmpty())
            setMask(region);
        // The sections are siblings of the overlay, so it has to be on top of them for its mask to
        // matter.
        raise();
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        // An ignored press would travel on to the parent widget. Accepting it ends it here, also
        // when it falls on a part of a bubble that did not take it and there is no backdrop to
        // run.
        event->accept();
        if (m_backdrop)
            m_onBackdrop();
    }

private:
    std::function<void()> m_onBackdrop;
    bool m_backdrop = false;
};

} // namespace

// Members are initialised in the order of their declaration, so m_ruzoda has to stay declared
// above m_screen: the next initialiser moves the services away.
SimpleHomeView::SimpleHomeView(StatusModel *statusModel, HomeHost &host, HomeScreen::Services services, QWidget *parent)
    : QWidget(parent)
    , m_statusModel(statusModel)
    , m_ruzoda(services.ruzoda)
    , m_screen(new HomeScreen(statusModel, host, std::move(services), this))
{
    setObjectName(u"SimpleHomeView"_s);
    // The connections below name the grid, the ask bar and the cards, so these must exist first.
    build();
    if (m_statusModel)
        connect(m_statusModel, &StatusModel::statusChanged, this, &SimpleHomeView::showSections);
    connect(m_screen, &HomeScreen::conversationChanged, this, &SimpleHomeView::showSections);
    connect(m_screen, &HomeScreen::careSheetRequested, this, &SimpleHomeView::presentSheet);
    connect(m_screen, &HomeScreen::askFocusedChanged, this, [this](bool focused) {
        if (focused)
            m_askBar->focusField();
    });
    // The answer to takeCardHeights(). Both cards get the same minimum, which levels their bottom
    // edges although the row aligns each of them to the top.
    connect(m_screen, &HomeScreen::cardRowHeightChanged, this, [this](int height) {
        m_careCard->setMinimumHeight(height);
        m_storageCard->setMinimumHeight(height);
        // The row holds its cards whole: in a window too short for the whole tab, the column
        // would otherwise take the lack out of the row and cut the cards' bottom edges.
        m_cardsRow->setMinimumHeight(height);
    });
    connect(&m_screen->notifications(), &NotificationCenterStore::changed, this, &SimpleHomeView::placeBubbles);
    connect(m_screen, &HomeScreen::hoveredActionChanged, this, &SimpleHomeView::placeBubbles);
    connect(m_screen, &HomeScreen::pinnedActionChanged, this, &SimpleHomeView::placeBubbles);
    connect(m_grid, &SuggestionGrid::anchorsChanged, this, &SimpleHomeView::placeBubbles);
    // The application object outlives the tab; passing the tab as context ends the connection when
    // the tab goes.
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            m_screen->becameActive();
    });
    // No signal has come yet, so the first state is read here.
    showSections();
}

SimpleHomeView::~SimpleHomeView()
{
    // The sheet belongs to the window; it only follows the runner, which outlives this tab.
    if (m_sheet)
        m_sheet->close();
}

HomeScreen &SimpleHomeView::screen() const
{
    return *m_screen;
}

StatusModel *SimpleHomeView::statusModel() const
{
    return m_statusModel;
}

SimpleSmartCareSheet *SimpleHomeView::careSheet() const
{
    return m_sheet;
}

// An unknown status counts as no marked drive, so the card also shows before the first status
// arrives or when there is no status model.
bool SimpleHomeView::showsDriveSetupCard(const std::optional<ServiceStatus> &status)
{
    return !status || !status->markerOk;
}

const QImage &SimpleHomeView::appIconImage()
{
    static const QImage icon = bundleAppIconImage();
    return icon;
}

QLinearGradient SimpleHomeView::intelligenceGradient(const QRectF &box)
{
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, QColor::fromRgbF(0.3f, 0.52f, 1.0f));
    gradient.setColorAt(0.5, QColor::fromRgbF(0.58f, 0.4f, 0.98f));
    gradient.setColorAt(1, QColor::fromRgbF(0.96f, 0.45f, 0.78f));
    return gradient;
}

// Requires markerOk, the very thing whose absence brings up the drive card, so the two cards never
// show together.
bool SimpleHomeView::showsPausedCard(const std::optional<ServiceStatus> &status)
{
    return status && status->paused && status->mounted && status->markerOk;
}

void SimpleHomeView::build()
{
    m_body = new QVBoxLayout(this);
    m_body->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    m_body->setSpacing(kSectionSpacing);
    m_body->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    m_header = new HomeHeaderRow(*m_screen, m_statusModel, this);
    m_body->addWidget(m_header);

    auto *askPanel = new SectionPanel([](QPainter &painter, const QRectF &rect, bool) {
        HomeCardStyle::paintRounded(painter, rect, 13, QGuiApplication::palette().base(), withAlpha(QGuiApplication::palette().text().color(), 0.1), 1);
    }, this);
    askPanel->setObjectName(u"AskBarPanel"_s);
    auto *askRow = new QHBoxLayout(askPanel);
    askRow->setContentsMargins(0, 0, 0, 0);
    askRow->setSpacing(0);
    m_askBar = new AskBar(*m_screen, askPanel);
    askRow->addWidget(m_askBar);
    m_body->addWidget(askPanel);

    m_conversation = new SectionPanel([](QPainter &painter, const QRectF &rect, bool) {
        HomeCardStyle::paintRounded(painter, rect, 16, withAlpha(QGuiApplication::palette().base().color(), 0.5),
            withAlpha(QGuiApplication::palette().text().color(), 0.1), 1);
    }, this);
    m_conversation->setObjectName(u"ConversationSection"_s);
    auto *conversationColumn = new QVBoxLayout(m_conversation);
    conversationColumn->setContentsMargins(0, 0, 0, 0);
    conversationColumn->setSpacing(0);
    conversationColumn->addWidget(new ConversationPanel(*m_screen, m_conversation));
    m_body->addWidget(m_conversation, 1);
    // Watched for the pointer entering and leaving, which eventFilter() passes to the screen as
    // chat hover.
    m_conversation->installEventFilter(this);

    m_driveCard = new SectionPanel([](QPainter &painter, const QRectF &rect, bool) {
        HomeCardStyle::paintRounded(painter, rect, 12, withAlpha(kTeal, 0.1), Qt::transparent, 0);
    }, this);
    m_driveCard->setObjectName(u"DriveSetupSection"_s);
    auto *driveRow = new QHBoxLayout(m_driveCard);
    driveRow->setContentsMargins(14, 14, 14, 14);
    driveRow->setSpacing(12);
    driveRow->addWidget(new DriveSetupCard(m_screen->host(), m_driveCard));
    m_body->addWidget(m_driveCard);

    m_pausedCard = new PausedCard(*m_screen, this);
    m_body->addWidget(m_pausedCard);

    m_cardsRow = new QWidget(this);
    m_cardsRow->setObjectName(u"CardsRow"_s);
    auto *cards = new QHBoxLayout(m_cardsRow);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(16);
    m_careCard = new SectionPanel(paintCareCard, m_cardsRow);
    m_careCard->setObjectName(u"CareCard"_s);
    auto *careColumn = new QVBoxLayout(m_careCard);
    careColumn->setContentsMargins(22, 22, 22, 22);
    careColumn->setSpacing(10);
    careColumn->addWidget(new CareCardContent(*m_screen, m_statusModel, m_careCard));
    careColumn->addStretch();
    // The card starts fully transparent. The first showEvent() fades it in and then removes this
    // effect.
    auto *appear = new SceneOpacityEffect(m_careCard);
    appear->setOpacity(0);
    m_careCard->setGraphicsEffect(appear);
    SimpleStorageCard::Services storage;
    storage.ruzoda = m_ruzoda;
    m_storageCard = new SimpleStorageCard(std::move(storage), m_cardsRow);
    m_storageCard->setFixedWidth(kStorageCardWidth);
    cards->addWidget(m_careCard, 1, Qt::AlignTop);
    cards->addWidget(m_storageCard, 0, Qt::AlignTop);
    // A change in either card's content or size has to reach takeCardHeights(), which compares
    // both.
    m_careCard->installEventFilter(this);
    m_storageCard->installEventFilter(this);
    m_body->addWidget(m_cardsRow);

    m_suggestions = new QWidget(this);
    m_suggestions->setObjectName(u"Suggestions"_s);
    auto *suggestionColumn = new QVBoxLayout(m_suggestions);
    suggestionColumn->setContentsMargins(0, 0, 0, 0);
    suggestionColumn->setSpacing(10);
    m_grid = new SuggestionGrid(*m_screen, m_suggestions);
    suggestionColumn->addWidget(m_grid);
    m_body->addWidget(m_suggestions);
    // Must stay the last item: showSections() finds this spacer as count() - 1 and switches its
    // stretch. A widget added after it would get that stretch instead.
    m_body->addStretch(0);

    HomeScreen *screen = m_screen;
    // One click closes one thing. With the notification bubble open over a pinned information
    // bubble, the first click closes the notifications and the next one clears the pinned bubble.
    auto *overlay = new BubbleOverlay(
        [screen] {
            if (screen->notifications().isPresented())
                screen->notifications().close();
            else
                screen->clearInfoBubble();
        },
        this);
    overlay->setObjectName(u"BubbleOverlay"_s);
    m_overlay = overlay;
    m_notificationBubble = new NotificationBubble(
        m_screen->notifications(), [screen](const NotifAction &action) { screen->perform(action); }, kBubbleFirstListHeight,
        &m_screen->clock(), overlay);
    m_infoBubble = new CardInfoBubble(overlay);
    // The widget is wider than the bubble it draws by the shadow's margin on each side.
    m_infoBubble->setFixedWidth(int(CardGeometry::kInfoBubbleWidth) + CardInfoBubble::kShadowMargins.left()
        + CardInfoBubble::kShadowMargins.right());
    m_infoBubble->setOnClose([screen] { screen->clearInfoBubble(); });
    m_infoBubble->installEventFilter(this);
    m_infoBubble->hide();
    // Needs the header, the grid, the suggestions, the overlay and both bubbles, hence its place
    // at the end.
    placeBubbles();
}

// A conversation replaces all sections but the header and the ask bar. Without one, the cards row
// and the suggestions show, and the status adds the drive card or the paused card. With no status
// and no conversation, for example, the drive card shows above the cards and the paused card stays
// hidden.
void SimpleHomeView::showSections()
{
    // A missing model and a model without a status are treated alike, as unknown.
    const std::optional<ServiceStatus> status = m_statusModel ? m_statusModel->status() : std::nullopt;
    const bool conversation = m_screen->showsConversation();
    m_conversation->setVisible(conversation);
    m_driveCard->setVisible(!conversation && showsDriveSetupCard(status));
    m_pausedCard->setVisible(!conversation && showsPausedCard(status));
    m_cardsRow->setVisible(!conversation);
    m_suggestions->setVisible(!conversation);
    // The stack takes the full height only while the conversation is expanded.
    m_body->setStretch(m_body->count() - 1, conversation ? 0 : 1);
    // A card's bubble goes with the suggestions.
    placeBubbles();
}

// Offers what the cards ask for, not their present heights: those already contain the minimum the
// screen sent back, so a row measured by them could not shrink again. Hints of 180 and 210 offer
// 210.
void SimpleHomeView::takeCardHeights()
{
    m_screen->offerCardRowHeight(std::max(m_careCard->sizeHint().height(), m_storageCard->sizeHint().height()));
}

// Works in a fixed order: the overlay takes the tab's size, each bubble is placed and shown or
// hidden, and last the overlay builds its mask from the result. Cheap enough in state to be called
// on any change, since it keeps nothing between calls.
void SimpleHomeView::placeBubbles()
{
    auto *overlay = static_cast<BubbleOverlay *>(m_overlay);
    overlay->setGeometry(rect());
    std::optional<QRectF> bell;
    const QRect anchor = m_header->bellAnchor();
    // isVisibleTo() asks whether the header would show if the tab did, so the placement is already
    // right while the tab itself is still hidden. The anchor comes in the header's coordinates and
    // is moved into the tab's, which are also the overlay's.
    if (anchor.isValid() && m_header->isVisibleTo(this))
        bell = QRectF(anchor.translated(m_header->mapTo(this, QPoint(0, 0))));
    const std::optional<CardGeometry::BubblePlacement> placement =
        CardGeometry::placeNotificationBubble(bell, QSizeF(size()));
    // Without a bell to point at there is no bubble, presented or not.
    const bool shown = m_screen->notifications().isPresented() && placement;
    if (shown) {
        // The list's limit goes in before the card's height is read, so that the height used for
        // the placement is one measured under that limit.
        m_notificationBubble->setMaxListHeight(placement->maxListHeight);
        const QRectF card = placement->card(QSizeF(size()), m_notificationBubble->cardHeight());
        m_notificationBubble->setCardGeometry(card.toRect());
    }
    m_notificationBubble->setVisible(shown);
    // placeInfoBubble() must stay the left operand. It does the placing, and with the operands
    // swapped a bubble that is merely hovered, not pinned, would never be placed.
    const bool pinnedInfo = placeInfoBubble() && m_screen->pinnedAction();
    overlay->takeClicks(shown || pinnedInfo);
}

// Hides the bubble unless an action is shown, the screen has a chip for it, that chip reported an
// info button and the suggestions are visible. The last test matters during a conversation, when
// the action may still be set although its chip is hidden.
bool SimpleHomeView::placeInfoBubble()
{
    const std::optional<SimpleActionID> shown = m_screen->shownInfo();
    const std::optional<HomeScreen::Chip> card = shown ? m_screen->chip(*shown) : std::nullopt;
    // The anchors are asked for in the overlay's coordinates, in which the bubble is placed, and
    // are looked up by the action's raw keyword.
    const InfoAnchorsKey::Value anchors = SimpleFeatureChip::infoAnchors(*m_grid, *m_overlay);
    const auto anchor = shown ? anchors.find(rawKeyword(*shown)) : anchors.end();
    if (!card || anchor == anchors.end() || !m_suggestions->isVisibleTo(this)) {
        m_infoBubble->hide();
        return false;
    }
    const InfoBubblePlacement place = InfoBubblePlacement::place(anchor->second, QSizeF(size()));
    m_infoBubble->setContent(card->symbol, SuggestionGrid::tintColour(card->tint), card->title, card->detail);
    // An action is certainly set by here, so an empty pinned action compares unequal and cannot
    // pass for a match.
    m_infoBubble->setPinned(m_screen->pinnedAction() == shown);
    m_infoBubble->setTailX(place.tailX);
    const int width = int(InfoBubblePlacement::kWidth);
    // Measured after the content is set, because the wrapped text decides the height.
    const int height = m_infoBubble->bubbleHeightForWidth(width);
    // The placement gives the bottom edge, so the top follows from the height and a longer text
    // grows upwards: a bottom of 400 and a height of 120 put the top at 280.
    m_infoBubble->setBubbleGeometry(QRect(int(std::lround(place.x)), int(std::lround(place.bottom)) - height, width, height));
    m_infoBubble->show();
    m_infoBubble->raise();
    return true;
}

QWidget *SimpleHomeView::sheetParent()
{
    // Inside the simple window's scaled scene the top of this widget's tree is not on screen:
    // the sheet goes to the window that shows the scene.
    QWidget *top = window();
    // Null unless the tree is embedded in a graphics scene. A proxy without a scene, or a scene
    // without a view, falls back to the tree's own top widget.
    if (QGraphicsProxyWidget *proxy = top->graphicsProxyWidget()) {
        if (proxy->scene() && !proxy->scene()->views().isEmpty())
            return proxy->scene()->views().constFirst()->window();
    }
    return top;
}

void SimpleHomeView::presentSheet(HomeScreen::SheetOpening opening)
{
    // Asked again while on screen, the sheet stays as it is.
    if (m_sheet && m_sheet->isVisible())
        return;
    // Without a plan there is nothing to confirm or follow, so no sheet opens and the screen's
    // flag stays untouched.
    const std::optional<SmartPlan> &plan = m_screen->model().plan();
    if (!plan)
        return;
    // The sheet takes the plan by value: a newer plan in the model does not alter the one the user
    // is being asked about.
    auto *sheet = new SimpleSmartCareSheet(*plan, m_screen->runner(),
        opening == HomeScreen::SheetOpening::Confirm ? SimpleSmartCareSheet::Opening::Confirm : SimpleSmartCareSheet::Opening::Follow,
        sheetParent());
    // The sheet deletes itself after closing and the QPointer in m_sheet then turns null. Deletion
    // comes later than hiding, which is why the check above asks for visibility too.
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    QPointer<HomeScreen> screen(m_screen);
    // QDialog sends finished for accept, reject and a closed window alike, so the flag is cleared
    // whichever way the sheet goes.
    connect(sheet, &QDialog::finished, m_screen, [screen] {
        if (screen)
            screen->setCareSheetShown(false);
    });
    m_sheet = sheet;
    m_screen->setCareSheetShown(true);
    sheet->open();
}

void SimpleHomeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, for example when a minimised window
    // returns. The tab had not been left then, so it does not count as appearing.
    if (event->spontaneous())
        return;
    m_screen->appeared();
    takeCardHeights();
    // The flag is set before the fade starts, so hiding and showing the tab again, even halfway
    // through, does not begin a second fade.
    if (!m_screen->careCardShown()) {
        m_screen->setCareCardShown(true);
        auto *fade = new QPropertyAnimation(m_careCard->graphicsEffect(), "opacity", m_careCard);
        fade->setDuration(kCareCardAppearMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->setEasingCurve(QEasingCurve::OutCubic);
        // Once in, the card draws itself again: an effect left on would render it off screen
        // at every frame of the scaled scene.
        QPointer<QWidget> card(m_careCard);
        // Removing the effect deletes the object being animated. The queued connection puts that
        // off until the animation has returned from its own signal.
        connect(
            fade, &QPropertyAnimation::finished, m_careCard,
            [card] {
                if (card)
                    card->setGraphicsEffect(nullptr);
            },
            Qt::QueuedConnection);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

bool SimpleHomeView::event(QEvent *event)
{
    // The layout has taken the request by now: its sections' needs are current.
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::LayoutRequest)
        keepSectionsWhole();
    return handled;
}

void SimpleHomeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The needed height depends on the width alone. A pure height change, including one caused by
    // the new minimum itself, needs no new measurement, whereas the bubbles are placed by the full
    // size and follow either change.
    if (event->size().width() != event->oldSize().width())
        keepSectionsWhole();
    placeBubbles();
}

// Wrapping text needs more height in a narrower tab, so a column with height for width is asked at
// the current width. The minimum also goes down again, for instance after a section has been
// hidden.
void SimpleHomeView::keepSectionsWhole()
{
    // Squeezed below this, the column would shorten its tallest section, the cards row, whose
    // cards keep their height and run under the suggestions.
    const int needed = m_body->hasHeightForWidth() ? m_body->totalMinimumHeightForWidth(width())
                                                   : m_body->totalMinimumSize().height();
    if (needed != minimumHeight())
        setMinimumHeight(needed);
}

// Only watches: the base class's answer is returned, so the events still reach their widgets.
bool SimpleHomeView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_conversation && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
        m_screen->chatHoverChanged(event->type() == QEvent::Enter);
    // The hover is reported for the action whose bubble is showing. If none is by now, as when the
    // bubble leaves from under the pointer, nothing is reported.
    if (watched == m_infoBubble && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        if (const std::optional<SimpleActionID> shown = m_screen->shownInfo())
            m_screen->bubbleHoverChanged(*shown, event->type() == QEvent::Enter);
    }
    // LayoutRequest announces changed content; Resize covers a new width that can wrap the text
    // differently.
    if ((watched == m_careCard || watched == m_storageCard)
        && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        takeCardHeights();
    return QWidget::eventFilter(watched, event);
}
