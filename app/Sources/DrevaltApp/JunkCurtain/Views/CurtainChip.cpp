/*
 * Sizes, paints and animates one scrap and turns pointer events into copy, fetch, preview and
 * delete calls. faceRect() gives the face at rest and shownFaceRect() scales it from the screen
 * edge by the value of m_grow; painting, hit testing and hovering start from that second
 * rectangle. m_hovering and m_focused set the target scale through retarget(), while m_flash adds
 * a short swell that only paintEvent() applies. contentSize() and paintContent() share fonts, gaps
 * and wrap flags, so a change to one needs the same change in the other.
 */
#include "JunkCurtain/Views/CurtainChip.h"

#include <algorithm>
#include <cmath>

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>

#include "Foundation/Views/FileIconCache.h"
#include "Junk/JunkStore.h"
#include "JunkCurtain/CurtainChipFace.h"
#include "JunkCurtain/Views/CurtainChipButton.h"
#include "JunkCurtain/Views/RightClickCatcher.h"
#include "JunkCurtain/Views/JunkColorPalette.h"
#include "Platform/Views/SymbolImage.h"
#include "Ruzoda/Views/ReceivingBorder.h"
#include "Ruzoda/Views/RuzodaXferDots.h"

using namespace Qt::StringLiterals;

namespace
{

QFont curtainChipFont(int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The system's caption sizes, in logical pixels.
constexpr int kCaptionPx = 10;
constexpr int kSmallPx = 9;
constexpr int kTitlePx = 22;
constexpr int kTitle3Px = 18;
constexpr double kIconSide = 26;
constexpr double kImageMaxHeight = 120;
constexpr QSizeF kTopImage { 132, 86 };
constexpr double kCornerRadius = 8;
constexpr QColor kCopiedGreen { 52, 199, 89 };

// Text laid out within `width`, at most `lines` lines.
QSizeF curtainWrappedSize(const QString &text, const QFont &font, double width, int lines)
{
    const QFontMetricsF metrics(font);
    // The height of 1e6 lets the text wrap without a limit, and the next line cuts the result:
    // with a line spacing of 12, five wrapped lines measure 60, and `lines` = 2 makes that 24. The
    // wrap flags are those paintContent() draws with, so measured and drawn text break alike.
    const QRectF bound = metrics.boundingRect(QRectF(0, 0, width, 1e6), Qt::TextWordWrap | Qt::TextWrapAnywhere, text);
    return { std::min(bound.width(), width), std::min(bound.height(), metrics.lineSpacing() * lines) };
}

} // namespace

CurtainChip::CurtainChip(JunkStore &store,
    const JunkItem &item,
    JunkCurtain::Edge edge,
    Actions actions,
    FetchFile fetchFile,
    bool focused,
    bool twoFingerDelete,
    QWidget *parent)
    : QAbstractButton(parent)
    , m_store(store)
    , m_item(item)
    , m_edge(edge)
    , m_actions(std::move(actions))
    , m_fetchFile(std::move(fetchFile))
    , m_focused(focused)
    , m_twoFingerDelete(twoFingerDelete)
    , m_grow(new QVariantAnimation(this))
    , m_flash(new QVariantAnimation(this))
    , m_catcher(new RightClickCatcher(this, [this] {
        // Reads m_item when the right click comes, so after setItem() the handler gets the scrap
        // now shown.
        if (m_actions.onDelete)
            m_actions.onDelete(m_item);
    }))
    , m_preview(new CurtainChipButton(u"eye"_s, palette().color(QPalette::WindowText), tr("Open preview"), this))
    , m_delete(new CurtainChipButton(u"trash"_s, palette().color(QPalette::PlaceholderText), tr("Delete"), this))
{
    setToolTip(tr("Click to copy"));
    // Hovering follows the face, not the widget, so moves must arrive with no button held too;
    // without tracking, setHovering() would hear only of entering and leaving.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(edge == JunkCurtain::Edge::Right ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setProperty("junkScrapID", item.id.toString(QUuid::WithoutBraces));

    // Springs: a short ease with a little overshoot.
    m_grow->setDuration(300);
    m_grow->setEasingCurve(QEasingCurve::OutBack);
    m_grow->setStartValue(1.0);
    // Start and end are equal at first, so retarget() compares its target with 1.0 and leaves an
    // unfocused chip at rest.
    m_grow->setEndValue(1.0);
    m_flash->setDuration(280);
    m_flash->setEasingCurve(QEasingCurve::OutBack);
    m_flash->setStartValue(1.0);
    m_flash->setEndValue(1.0);
    for (QVariantAnimation *animation : { m_grow, m_flash }) {
        // Each step of the growth changes shownFaceRect(), so the children are placed anew along
        // with the repaint.
        connect(animation, &QVariantAnimation::valueChanged, this, [this] {
            placeChildren();
            update();
        });
    }
    m_preview->hide();
    m_delete->hide();
    connect(m_preview, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onPreview)
            m_actions.onPreview(m_item);
    });
    connect(m_delete, &QAbstractButton::clicked, this, [this] {
        if (m_actions.onDelete)
            m_actions.onDelete(m_item);
    });
    connect(this, &QAbstractButton::clicked, this, &CurtainChip::activate);
    refreshFromItem();
    retarget();
    // A chip created focused has just begun to grow in retarget(); jumping to the end of the
    // animation shows it at 1.25 from the start.
    m_grow->setCurrentTime(m_grow->duration());
}

const JunkItem &CurtainChip::item() const
{
    return m_item;
}

void CurtainChip::setItem(const JunkItem &item)
{
    // An equal scrap stops here, which spares another thumbnail read and another layout pass.
    if (item == m_item)
        return;
    m_item = item;
    refreshFromItem();
    updateGeometry();
    update();
}

JunkCurtain::Edge CurtainChip::edge() const
{
    return m_edge;
}

bool CurtainChip::isFocused() const
{
    return m_focused;
}

void CurtainChip::setFocused(bool focused)
{
    if (focused == m_focused)
        return;
    m_focused = focused;
    retarget();
}

bool CurtainChip::isHovering() const
{
    return m_hovering;
}

bool CurtainChip::isCopied() const
{
    return m_copied;
}

double CurtainChip::currentScale() const
{
    return m_grow->currentValue().toDouble();
}

double CurtainChip::targetScale() const
{
    // Hover and focus don't add up: either one or both give 1.25, so a focused chip keeps its size
    // when the pointer leaves.
    return m_hovering || m_focused ? kGrownScale : 1.0;
}

void CurtainChip::retarget()
{
    const double target = targetScale();
    // Compares with where the animation is heading, not with the scale now, so repeated calls
    // during a growth don't start it again.
    if (m_grow->endValue().toDouble() == target)
        return;
    m_grow->stop();
    // Starting from the scale shown now avoids a jump when the direction turns midway: left at
    // 1.1, the face shrinks from 1.1 to 1.0. The scale has to be read before the new end value
    // goes in, since the current value is worked out from both ends.
    m_grow->setStartValue(currentScale());
    m_grow->setEndValue(target);
    m_grow->start();
    // Puts the chip above its sibling widgets when it grows; shrinking leaves the stacking as it
    // is.
    if (target > 1)
        raise();
    update();
}

void CurtainChip::setHovering(bool hovering)
{
    // Mouse moves call this again and again, so an unchanged state ends here.
    if (hovering == m_hovering)
        return;
    m_hovering = hovering;
    m_preview->setVisible(hovering);
    m_delete->setVisible(hovering);
    retarget();
    placeChildren();
}

void CurtainChip::setCopied(bool copied)
{
    m_copied = copied;
    m_flash->stop();
    // Picks up the flash where it stands: once the copied time is over, it runs from 1.05 back to
    // 1.0.
    m_flash->setStartValue(m_flash->currentValue());
    m_flash->setEndValue(copied ? kCopiedScale : 1.0);
    m_flash->start();
    update();
}

// Answers a click, which hitButton() lets through only on the shown face. An offered file takes
// the fetch path and returns, so it neither flashes nor reaches onCopy; with no known peer the
// click does nothing.
void CurtainChip::activate()
{
    if (CurtainChipFace::isOfferedFile(m_item)) {
        if (!m_item.ruzodaPeer)
            return;
        // The copy keeps the peer and file id as they were at the click, whatever setItem() puts
        // into m_item before the queued request runs. The state is set at once, while the request
        // waits for the event loop.
        const JunkItem scrap = m_item;
        m_store.setRuzodaState(u"sending"_s, *scrap.ruzodaFileID);
        if (m_fetchFile) {
            // Started once the click is over, as its own piece of main-thread work.
            QTimer::singleShot(0, this, [fetch = m_fetchFile, scrap] {
                fetch(*scrap.ruzodaPeer, *scrap.ruzodaFileID, scrap);
            });
        }
        return;
    }
    setCopied(true);
    if (m_actions.onCopy)
        m_actions.onCopy(m_item);
    // With the chip as its context, the timer's call is dropped if the chip is deleted first. The
    // 550 ms leave the 280 ms swell time to finish before the face shrinks back.
    QTimer::singleShot(kCopiedMs, this, [this] {
        if (m_copied)
            setCopied(false);
    });
}

// Brings what is derived from m_item up to date: right-click catching, thumbnail, transfer dots
// and receiving border. The constructor and setItem() both rely on it, so anything new that
// depends on the scrap belongs here.
void CurtainChip::refreshFromItem()
{
    // Worked out again for each new scrap, since pinning a chip already on screen has to switch
    // the right-click delete off.
    m_catcher->setCatching(m_twoFingerDelete && !m_item.pinned);
    if (m_item.kind != JunkKind::Image) {
        m_thumbnail = QImage();
    } else {
        // Read off the interface thread; the chip keeps its last picture until the new one is in,
        // and only the answer for the scrap it still shows counts.
        const auto wanted = std::make_pair(m_item.id, m_item.thumbFile.value_or(m_item.mediaFile.value_or(QString())));
        m_thumbnailFor = wanted;
        m_readingThumbnail = true;
        m_store.readThumbnail(m_item, this, [this, wanted](const std::optional<Picture> &picture) {
            if (m_thumbnailFor != wanted)
                return;
            // An answer for a different pair has returned above without touching the flag, so it
            // stays set while the wanted picture is still out.
            m_readingThumbnail = false;
            m_thumbnail = picture ? QImage::fromData(picture->pngData()) : QImage();
            // Until now the face was sized for the placeholder or the previous picture, so the
            // layout has to ask for its size again.
            updateGeometry();
            placeChildren();
            update();
        });
    }
    if (m_item.ruzodaState) {
        // The dots, like the border below, are made on first need and from then on only shown or
        // hidden, so code that uses either pointer has to expect null.
        if (!m_dots)
            m_dots = new RuzodaXferDots(*m_item.ruzodaState, 6, 7, this);
        m_dots->setState(*m_item.ruzodaState);
        m_dots->show();
    } else if (m_dots) {
        m_dots->hide();
    }
    // An empty optional compares unequal to the literal, so a scrap with no transfer state counts
    // as not sending.
    const bool sending = m_item.ruzodaState == u"sending"_s;
    if (sending && !m_border) {
        m_border = new ReceivingBorder(this);
        // The border lies over the whole face and would otherwise take the mouse events meant for
        // the chip.
        m_border->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    if (m_border)
        m_border->setVisible(sending);
    placeChildren();
}

// On the right edge a chip 200 wide has a face 160 wide starting at x = 40, so the room to grow
// lies on its left. On the top edge the face starts at y = 0 and the room lies below.
QRectF CurtainChip::faceRect() const
{
    if (m_edge == JunkCurtain::Edge::Right) {
        const double width = faceWidthFor(this->width());
        const QSizeF size = faceSize(width);
        return { this->width() - width, double(kAlongMargin), width, size.height() };
    }
    const QSizeF size = faceSize(0);
    return { double(kAlongMargin), 0, size.width(), size.height() };
}

// Scales the face about the middle of its side at the screen edge, so that side stays put. With a
// right-edge face from x = 40 to 200, a scale of 1.25 moves the left side to 200 - 160 * 1.25 = 0.
QRectF CurtainChip::shownFaceRect() const
{
    const QRectF face = faceRect();
    const double scale = currentScale();
    const QPointF anchor = m_edge == JunkCurtain::Edge::Right ? QPointF(face.right(), face.center().y())
                                                              : QPointF(face.center().x(), face.top());
    return { anchor + (face.topLeft() - anchor) * scale, face.size() * scale };
}

double CurtainChip::faceWidthFor(int chipWidth) const
{
    // Rounding down keeps the grown face inside the widget: a width of 203 gives 162, which grows
    // to 202.5.
    return std::floor(chipWidth / kGrownScale);
}

// Measures the content without padding. On the right edge `width` is given and only the height is
// found; on the top edge `width` plays no part and the content sets both, within its own limits.
QSizeF CurtainChip::contentSize(double width) const
{
    const bool top = m_edge == JunkCurtain::Edge::Top;
    const QFont caption = curtainChipFont(kCaptionPx);
    switch (m_item.kind) {
    case JunkKind::Image: {
        if (m_thumbnail.isNull())
            return { top ? double(kTitlePx) : width, double(kTitlePx) };
        if (top)
            return kTopImage;
        // At a width of 144 a 400 x 300 picture gets a height of 108, while a 400 x 800 one would
        // need 288 and is held at 120. The lower bound of 1 keeps the division from meeting zero.
        const double scaled = width * m_thumbnail.height() / std::max(1, m_thumbnail.width());
        return { width, std::min(kImageMaxHeight, scaled) };
    }
    case JunkKind::FileRef: {
        // The 6 is the gap between icon and name, as in paintContent(). On the top edge 132 - 26 -
        // 6 leaves 100 for the name.
        const double textRoom = (top ? kFileWidth : width) - kIconSide - 6;
        const QSizeF text = curtainWrappedSize(CurtainChipFace::fileName(m_item), caption, textRoom, 2);
        return { top ? kIconSide + 6 + text.width() : width, std::max(kIconSide, text.height()) };
    }
    case JunkKind::FileGroup: {
        const QFontMetricsF count(curtainChipFont(kCaptionPx, QFont::DemiBold));
        const QFontMetricsF names(curtainChipFont(kSmallPx));
        const double textWidth = std::max(count.horizontalAdvance(CurtainChipFace::fileCountText(m_item)),
            names.horizontalAdvance(CurtainChipFace::firstFileNames(m_item)));
        const double natural = kTitle3Px + 7 + textWidth;
        // On the top edge the width stops at 150, so a long list of names may not fit;
        // paintContent() elides it.
        return { top ? std::min(kTextWidth, natural) : width,
            std::max(double(kTitle3Px), count.lineSpacing() + 1 + names.lineSpacing()) };
    }
    case JunkKind::Text:
    case JunkKind::RichText: {
        const QSizeF text = curtainWrappedSize(
            shownText(), caption, top ? kTextWidth : width, CurtainChipFace::kTextLines);
        // The lower bounds give an empty text a face one line high instead of one that is only
        // padding.
        return { top ? std::max(text.width(), 1.0) : width, std::max(text.height(), QFontMetricsF(caption).lineSpacing()) };
    }
    }
    return { width, 0 };
}

// Takes the padding off before measuring and adds it again afterwards. Rounding up keeps the
// content from losing part of a pixel: 73.4 wide on the top edge gives 89.4 with padding, so a
// face of 90.
QSizeF CurtainChip::faceSize(double width) const
{
    const QSizeF content = contentSize(std::max(0.0, width - 2 * kPadding));
    const double faceWidth = m_edge == JunkCurtain::Edge::Right ? width : std::ceil(content.width() + 2 * kPadding);
    return { faceWidth, std::ceil(content.height() + 2 * kPadding) };
}

bool CurtainChip::isReadingThumbnail() const
{
    return m_readingThumbnail;
}

QSize CurtainChip::sizeHint() const
{
    if (m_edge == JunkCurtain::Edge::Right)
        return { 200, heightForWidth(200) };
    const QSizeF face = faceSize(0);
    // Holds the grown height on the top edge: a picture's face is 86 + 16 = 102 high, which grows
    // to 127.5, so the chip asks for 128.
    return { int(face.width()) + 2 * kAlongMargin, int(std::ceil(face.height() * kGrownScale)) };
}

QSize CurtainChip::minimumSizeHint() const
{
    return m_edge == JunkCurtain::Edge::Right ? QSize(60, heightForWidth(60)) : sizeHint();
}

bool CurtainChip::hasHeightForWidth() const
{
    return m_edge == JunkCurtain::Edge::Right;
}

int CurtainChip::heightForWidth(int width) const
{
    if (m_edge != JunkCurtain::Edge::Right)
        return sizeHint().height();
    // Goes through the same face width as faceRect(); with another one the text would wrap to a
    // different number of lines than the layout made room for.
    return int(faceSize(faceWidthFor(width)).height()) + 2 * kAlongMargin;
}

QString CurtainChip::contentSymbol() const
{
    switch (m_item.kind) {
    case JunkKind::Image:
        return m_thumbnail.isNull() ? u"photo"_s : QString();
    case JunkKind::FileRef:
        return m_item.fileRefPath.value_or(QString()).isEmpty() ? u"doc.fill"_s : QString();
    case JunkKind::FileGroup:
        return u"doc.on.doc.fill"_s;
    case JunkKind::Text:
    case JunkKind::RichText:
        return {};
    }
    return {};
}

QString CurtainChip::shownText() const
{
    switch (m_item.kind) {
    case JunkKind::FileRef:
        return CurtainChipFace::fileName(m_item);
    case JunkKind::FileGroup:
        return CurtainChipFace::fileCountText(m_item) + u'\n' + CurtainChipFace::firstFileNames(m_item);
    case JunkKind::Text:
    case JunkKind::RichText:
        return CurtainChipFace::firstLines(m_item.plainText);
    case JunkKind::Image:
        return {};
    }
    return {};
}

std::optional<QString> CurtainChip::progressCaption() const
{
    // Other states, and no state at all, give no caption, and paintOverlays() then draws no
    // capsule.
    if (m_item.ruzodaState != u"sending"_s)
        return std::nullopt;
    return CurtainChipFace::transferCaption(m_item);
}

bool CurtainChip::showsPin() const
{
    return m_item.pinned;
}

RightClickCatcher *CurtainChip::catcher() const
{
    return m_catcher;
}

CurtainChipButton *CurtainChip::previewButton() const
{
    return m_preview;
}

CurtainChipButton *CurtainChip::deleteButton() const
{
    return m_delete;
}

RuzodaXferDots *CurtainChip::dots() const
{
    // Asks for visibility relative to the chip, so the answer is right even while the chip itself
    // isn't on screen.
    return m_dots && m_dots->isVisibleTo(this) ? m_dots : nullptr;
}

ReceivingBorder *CurtainChip::receivingBorder() const
{
    return m_border && m_border->isVisibleTo(this) ? m_border : nullptr;
}

bool CurtainChip::hitButton(const QPoint &pos) const
{
    // The widget also covers the room left for growth. Clicks there don't count at rest, but do
    // once the grown face has reached them.
    return shownFaceRect().contains(pos);
}

void CurtainChip::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    placeChildren();
}

void CurtainChip::mouseMoveEvent(QMouseEvent *event)
{
    // Testing the face as shown makes hovering hold on to what it has grown: on a right-edge chip
    // 200 wide, x = 20 is outside the resting face, which starts at 40, but inside the grown one.
    setHovering(shownFaceRect().contains(event->position()));
    QAbstractButton::mouseMoveEvent(event);
}

void CurtainChip::enterEvent(QEnterEvent *event)
{
    // Coming from another window, the entry may be all the pointer reports.
    setHovering(shownFaceRect().contains(event->position()));
    QAbstractButton::enterEvent(event);
}

void CurtainChip::leaveEvent(QEvent *event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void CurtainChip::placeChildren()
{
    // The scaled face has fractional edges; toAlignedRect() rounds them outwards, so the border
    // covers the face completely.
    const QRect face = shownFaceRect().toAlignedRect();
    m_catcher->setGeometry(rect());
    if (m_border)
        m_border->setGeometry(face);
    if (m_dots) {
        const QSize size = m_dots->sizeHint();
        m_dots->setGeometry(face.right() - 5 - size.width(), face.top() + 5, size.width(), size.height());
    }
    const int side = CurtainChipButton::kSide;
    // QRect::right() is the last pixel inside the face. With it at 199, the delete button goes to
    // 199 - 4 - 22 = 173 and the preview button to 173 - 4 - 22 = 147.
    m_delete->move(face.right() - 4 - side, face.top() + 4);
    m_preview->move(m_delete->x() - 4 - side, face.top() + 4);
    m_preview->raise();
    m_delete->raise();
    // Raised last, so that the catcher, which spans the whole chip, lies above both buttons.
    m_catcher->raise();
}

void CurtainChip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRectF face = shownFaceRect();
    const bool grown = m_hovering || m_focused;
    if (grown) {
        // A soft shadow all round: black at 0.3, fading over ten pixels.
        painter.setPen(Qt::NoPen);
        // Drawn from the largest ring inwards, so the layers add up towards the face. The alpha
        // values are 2, 5, 7, 10 and 12 for the rings 10, 8, 6, 4 and 2.
        for (int ring = 10; ring > 0; ring -= 2) {
            painter.setBrush(QColor(0, 0, 0, int(0.3 * 255 * (10 - ring + 2) / 60.0)));
            painter.drawRoundedRect(face.adjusted(-ring / 2.0, -ring / 2.0, ring / 2.0, ring / 2.0),
                kCornerRadius + ring / 2.0, kCornerRadius + ring / 2.0);
        }
    }
    // The copy flash swells the face a little more, about its middle.
    const double flash = m_flash->currentValue().toDouble();
    // This changes only the painted face: shownFaceRect() knows nothing of the flash, so the
    // children and the area that takes clicks keep their places.
    if (flash != 1.0) {
        const QPointF middle = face.center();
        face = QRectF(middle + (face.topLeft() - middle) * flash, face.size() * flash);
    }
    // The painter scales, while everything below is laid out in the size at rest, so text keeps
    // its line breaks as the face grows. A hovered chip at the height of its flash is drawn at
    // 1.25 * 1.05 = 1.3125.
    const double scale = face.width() / std::max(1.0, faceRect().width());
    painter.save();
    painter.translate(face.topLeft());
    painter.scale(scale, scale);
    const QRectF box(QPointF(0, 0), faceRect().size());
    QPainterPath outline;
    outline.addRoundedRect(box, kCornerRadius, kCornerRadius);
    QColor fill;
    QColor rim;
    double rimWidth = 1;
    if (m_item.color) {
        fill = JunkColorPalette::color(*m_item.color);
        fill.setAlphaF(0.22f);
        rim = JunkColorPalette::color(*m_item.color);
        rim.setAlphaF(0.7f);
    } else {
        fill = palette().color(QPalette::Button);
        fill.setAlphaF(0.6f);
        rim = palette().color(QPalette::PlaceholderText);
        rim.setAlphaF(0.18f);
    }
    // The copied rim wins over the focus rim, so a focused chip shows its flash as well.
    if (m_copied) {
        rim = kCopiedGreen;
        rimWidth = 2.5;
    } else if (m_focused) {
        rim = palette().color(QPalette::Highlight);
        rimWidth = 2.5;
    }
    painter.fillPath(outline, fill);
    paintContent(painter, box.adjusted(kPadding, kPadding, -kPadding, -kPadding));
    // A visible receiving border takes the place of the rim.
    if (!receivingBorder()) {
        painter.setPen(QPen(rim, rimWidth));
        painter.setBrush(Qt::NoBrush);
        // A stroke lies half on each side of its line, so the line moves in by half its width,
        // 1.25 for the wide rim, to stay within the face.
        painter.drawRoundedRect(box.adjusted(rimWidth / 2, rimWidth / 2, -rimWidth / 2, -rimWidth / 2),
            kCornerRadius, kCornerRadius);
    }
    paintOverlays(painter, box);
    painter.restore();
}

void CurtainChip::paintContent(QPainter &painter, const QRectF &box) const
{
    const QColor text = palette().color(QPalette::WindowText);
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    const QColor accent = palette().color(QPalette::Highlight);
    const QFont caption = curtainChipFont(kCaptionPx);
    painter.save();
    // Ends whatever runs past the content box, such as text that wraps to more lines than
    // contentSize() allowed for. The save and restore around it give paintOverlays() back its
    // unclipped face.
    painter.setClipRect(box.adjusted(-1, -1, 1, 1));
    switch (m_item.kind) {
    case JunkKind::Image: {
        if (m_thumbnail.isNull()) {
            SymbolImage::paint(painter, u"photo"_s, QRectF(box.topLeft(), QSizeF(kTitlePx, kTitlePx)), secondary, secondary);
            break;
        }
        QPainterPath rounded;
        QRectF target = box;
        QRectF source(m_thumbnail.rect());
        if (m_edge == JunkCurtain::Edge::Top) {
            // Aspect fill: the middle of the picture cut to the frame's proportions.
            const double frame = box.width() / box.height();
            const double picture = source.width() / std::max(1.0, source.height());
            // In the 132 x 86 frame, with proportions of about 1.53, a 400 x 200 picture keeps a
            // middle part about 307 wide and loses 46.5 at either side. A picture narrower than
            // the frame loses its top and bottom instead.
            if (picture > frame)
                source.adjust((source.width() - source.height() * frame) / 2, 0,
                    -(source.width() - source.height() * frame) / 2, 0);
            else
                source.adjust(0, (source.height() - source.width() / frame) / 2, 0,
                    -(source.height() - source.width() / frame) / 2);
        } else {
            // Here the whole picture is shown. In a box of 144 x 120 a 400 x 800 one is scaled by
            // 0.15 to 60 x 120 and stands at the left.
            const double fit = std::min(box.width() / source.width(), box.height() / source.height());
            target = QRectF(box.topLeft(), source.size() * fit);
        }
        rounded.addRoundedRect(target, 6, 6);
        // Replaces the rectangular clip set above, so the picture gets rounded corners of its own.
        painter.setClipPath(rounded);
        painter.drawImage(target, m_thumbnail, source);
        break;
    }
    case JunkKind::FileRef: {
        const QRectF icon(box.left(), box.center().y() - kIconSide / 2, kIconSide, kIconSide);
        const QString path = m_item.fileRefPath.value_or(QString());
        if (path.isEmpty())
            SymbolImage::paint(painter, u"doc.fill"_s, icon, secondary, secondary);
        else
            FileIconCache::shared().icon(path).paint(&painter, icon.toRect());
        painter.setFont(caption);
        painter.setPen(text);
        const QRectF words(icon.right() + 6, box.top(), box.right() - icon.right() - 6, box.height());
        painter.drawText(words, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap | Qt::TextWrapAnywhere,
            CurtainChipFace::fileName(m_item));
        break;
    }
    case JunkKind::FileGroup: {
        const QRectF icon(box.left(), box.center().y() - kTitle3Px / 2.0, kTitle3Px, kTitle3Px);
        SymbolImage::paint(painter, u"doc.on.doc.fill"_s, icon, accent, accent);
        const QFont countFont = curtainChipFont(kCaptionPx, QFont::DemiBold);
        const QFont namesFont = curtainChipFont(kSmallPx);
        const double left = icon.right() + 7;
        const double room = box.right() - left;
        const double lines = QFontMetricsF(countFont).lineSpacing() + 1 + QFontMetricsF(namesFont).lineSpacing();
        const double top = box.center().y() - lines / 2;
        painter.setFont(countFont);
        painter.setPen(text);
        painter.drawText(QRectF(left, top, room, QFontMetricsF(countFont).lineSpacing()), Qt::AlignLeft,
            CurtainChipFace::fileCountText(m_item));
        painter.setFont(namesFont);
        painter.setPen(secondary);
        // Cut in the middle, so the start of the first name and the end of the last one stay
        // readable.
        const QString names = QFontMetricsF(namesFont).elidedText(
            CurtainChipFace::firstFileNames(m_item), Qt::ElideMiddle, room);
        painter.drawText(QRectF(left, top + QFontMetricsF(countFont).lineSpacing() + 1, room,
                             QFontMetricsF(namesFont).lineSpacing()),
            Qt::AlignLeft, names);
        break;
    }
    case JunkKind::Text:
    case JunkKind::RichText:
        painter.setFont(caption);
        painter.setPen(text);
        painter.drawText(box, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextWrapAnywhere, shownText());
        break;
    }
    painter.restore();
}

// Comes last in paintEvent(), so its marks lie over content and rim. It works in the resting
// face's coordinates, and the painter's scale makes the marks grow with the face.
void CurtainChip::paintOverlays(QPainter &painter, const QRectF &face) const
{
    const QColor accent = palette().color(QPalette::Highlight);
    if (m_item.pinned) {
        const QRectF badge(face.left() + 4, face.top() + 4, 16, 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        painter.drawEllipse(badge);
        SymbolImage::paint(painter, u"pin.fill"_s, badge.adjusted(4, 4, -4, -4), Qt::white, Qt::white);
    }
    if (const std::optional<QString> caption = progressCaption()) {
        const QFont font = curtainChipFont(kSmallPx, QFont::DemiBold);
        const QFontMetricsF metrics(font);
        const QSizeF size(metrics.horizontalAdvance(*caption) + 12, metrics.height() + 4);
        const QRectF capsule(face.center().x() - size.width() / 2, face.bottom() - 4 - size.height(), size.width(),
            size.height());
        QColor fill = accent;
        fill.setAlphaF(0.9f);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(capsule, capsule.height() / 2, capsule.height() / 2);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(capsule, Qt::AlignCenter, *caption);
    }
    if (m_copied) {
        const QFont font = curtainChipFont(kCaptionPx, QFont::Bold);
        const QFontMetricsF metrics(font);
        const QString label = tr("Copied!");
        const double symbol = metrics.height();
        // The 20 is a padding of 10 at either end and the 4 is the gap after the symbol; the
        // label's rectangle below uses the same numbers. A symbol of 13 and a label of 45 make 82,
        // with the label running from 27 to 72.
        const QSizeF size(symbol + 4 + metrics.horizontalAdvance(label) + 20, metrics.height() + 12);
        const QRectF capsule(face.center() - QPointF(size.width() / 2, size.height() / 2), size);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, int(0.33 * 255 / 3)));
        painter.drawRoundedRect(capsule.adjusted(-2, -2, 2, 2), size.height() / 2 + 2, size.height() / 2 + 2);
        painter.setBrush(kCopiedGreen);
        painter.drawRoundedRect(capsule, size.height() / 2, size.height() / 2);
        SymbolImage::paint(painter, u"checkmark.circle.fill"_s,
            QRectF(capsule.left() + 10, capsule.center().y() - symbol / 2, symbol, symbol), Qt::white, kCopiedGreen);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(capsule.adjusted(10 + symbol + 4, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, label);
    }
}
