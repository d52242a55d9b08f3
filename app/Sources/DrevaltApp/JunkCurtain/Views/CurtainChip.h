#pragma once

#include <functional>
#include <optional>

#include <QAbstractButton>
#include <QImage>
#include <QPointer>

#include "Junk/JunkItem.h"
#include "JunkCurtain/JunkCurtain.h"

class CurtainChipButton;
class JunkStore;
class QVariantAnimation;
class ReceivingBorder;
class RightClickCatcher;
class RuzodaXferDots;

// One scrap in the curtain: a compact face by kind with its colour label, pin, transfer
// lights and progress. A click copies it and flashes "Copied!" (a file a paired device only
// offered is asked for instead); hovering grows it away from the screen edge and shows the
// preview and delete buttons; a right click deletes an unpinned scrap when the setting allows.
//
// The widget is larger than its face by the room the face grows into: on the right edge the
// leading fifth of its width and kAlongMargin above and below, on the top edge a fifth of its
// height below and kAlongMargin at either side. Neighbours lie kAlongMargin * 2 apart.
class CurtainChip final : public QAbstractButton
{
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const JunkItem &)> onCopy;
        std::function<void(const JunkItem &)> onPreview;
        std::function<void(const JunkItem &)> onDelete;
    };
    // Asks the paired device `peer` for the offered file `fileID` of the scrap.
    using FetchFile = std::function<void(const QString &peer, const QString &fileID, const JunkItem &scrap)>;

    static constexpr double kGrownScale = 1.25;
    static constexpr double kCopiedScale = 1.05;
    static constexpr int kAlongMargin = 6;
    static constexpr int kCopiedMs = 550;
    static constexpr double kPadding = 8;
    // The widest faces on the top edge, padding left out.
    static constexpr double kTextWidth = 150;
    static constexpr double kFileWidth = 132;

    CurtainChip(JunkStore &store,
        const JunkItem &item,
        JunkCurtain::Edge edge,
        Actions actions,
        FetchFile fetchFile,
        bool focused,
        bool twoFingerDelete,
        QWidget *parent = nullptr);

    const JunkItem &item() const;
    // The scrap as the store holds it now; the chip keeps its hover and flash.
    void setItem(const JunkItem &item);
    JunkCurtain::Edge edge() const;

    bool isFocused() const;
    void setFocused(bool focused);
    bool isHovering() const;
    bool isCopied() const;
    // The face's scale now and where it is heading (1.25 while hovered or focused).
    double currentScale() const;
    double targetScale() const;

    // The face at rest and as shown now, in the chip's coordinates.
    QRectF faceRect() const;
    QRectF shownFaceRect() const;
    // The symbol drawn in place of a missing picture or file ("photo", "doc.fill", ...).
    QString contentSymbol() const;
    // The text drawn in the face, lines joined by '\n'.
    QString shownText() const;
    // "Receiving 13%" while a transfer runs, else none.
    std::optional<QString> progressCaption() const;
    bool showsPin() const;

    RightClickCatcher *catcher() const;
    CurtainChipButton *previewButton() const;
    CurtainChipButton *deleteButton() const;
    RuzodaXferDots *dots() const;
    ReceivingBorder *receivingBorder() const;

    // An image scrap's picture is still being read.
    bool isReadingThumbnail() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    bool hitButton(const QPoint &pos) const override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    void activate();
    void setHovering(bool hovering);
    void setCopied(bool copied);
    void retarget();
    void refreshFromItem();
    void placeChildren();
    // The face's size for a face `width` wide (right edge) or as its content wants (top).
    QSizeF faceSize(double width) const;
    QSizeF contentSize(double width) const;
    double faceWidthFor(int chipWidth) const;
    void paintContent(QPainter &painter, const QRectF &box) const;
    void paintOverlays(QPainter &painter, const QRectF &face) const;

    JunkStore &m_store;
    JunkItem m_item;
    JunkCurtain::Edge m_edge;
    Actions m_actions;
    FetchFile m_fetchFile;
    bool m_focused;
    bool m_twoFingerDelete;
    bool m_hovering = false;
    bool m_copied = false;
    QImage m_thumbnail;
    // The scrap and picture file the last thumbnail read was asked for.
    std::pair<QUuid, QString> m_thumbnailFor;
    bool m_readingThumbnail = false;
    QVariantAnimation *m_grow;
    QVariantAnimation *m_flash;
    RightClickCatcher *m_catcher;
    CurtainChipButton *m_preview;
    CurtainChipButton *m_delete;
    RuzodaXferDots *m_dots = nullptr;
    ReceivingBorder *m_border = nullptr;
};
