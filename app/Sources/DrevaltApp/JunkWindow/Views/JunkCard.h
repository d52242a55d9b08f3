#pragma once

#include <functional>
#include <optional>

#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include "Junk/JunkItem.h"
#include "Junk/JunkStore.h"

class AnchoredPopover;
class JunkAssistant;
class JunkCardContent;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;
class RightClickCatcher;

// One scrap in the Zozi Zore grid: a header row of buttons, the content, the bridge
// transfer row and an "Added" footer. It keeps only view state (hover, the copy flash, the
// sent check); every change to the scrap goes through its closures, which the window
// implements, except the send to Penwick and the receive of an offered file.
class JunkCard final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCopyFlashMs = 1100;
    static constexpr int kSentCheckMs = 1400;

    // Empty optional closures hide what they drive.
    struct Actions {
        std::function<void()> onCopy;
        std::function<void()> onEdit;
        std::function<void()> onDelete;
        std::function<void()> onOpenFile;
        std::function<void()> onOpenLink;
        std::function<void(const QString &path)> onOpenPath;
        std::function<void(const QString &path)> onCopyPath;
        std::function<void(JunkTTL)> onSetLifetime;
        std::function<void()> onPin;
        std::function<void()> onUnpin;
        std::function<void(std::optional<JunkColor>)> onSetColor;
        std::function<void()> onOpenLarge;
    };
    struct Services {
        JunkStore *store = nullptr;
        JunkAssistant *assistant = nullptr;
        // Asks the bridge daemon for an offered file; the bridge manager's fetch when empty.
        std::function<void(const JunkItem &item)> fetchFile;
        // Runs the flash resets; a test passes a clock it moves by hand.
        JunkStore::Scheduler schedule;
        bool twoFingerDelete = true;
    };

    JunkCard(const JunkItem &item, const QDateTime &now, int width, Actions actions, Services services,
        QWidget *parent = nullptr);
    ~JunkCard() override;

    const JunkItem &item() const;
    void setItem(const JunkItem &item);
    void setNow(const QDateTime &now);
    // The column's width; the content is laid out again for it.
    void setCardWidth(int width);
    void setTwoFingerDelete(bool on);

    bool isHovering() const;
    bool justCopied() const;
    bool justSent() const;
    // The scale the card settles at: 1.03 while flashing, 1.02 under the pointer.
    double scale() const;
    // The scale it draws at now, on its way there: a spring for the flash, ease-out for hover.
    double shownScale() const;
    QVariantAnimation *scaleAnimation() const;

    void runCopy();
    void runSend();
    void runReceive();
    // The lifetime popover, anchored to the badge; a choice in it closes it.
    void openLifetimePopover();
    bool showLifetime() const;
    AnchoredPopover *lifetimePopover() const;
    // The colour popover, anchored to the colour button; a pick closes it.
    void openColourPopover();
    bool showColors() const;
    AnchoredPopover *colourPopover() const;

    RightClickCatcher *catcher() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    void buildHeader();
    // The label colour follows the light or dark palette.
    void refreshColourButton();
    void buildTransferRow();
    void buildFooter();
    void refreshLooks();
    void animateScale(bool spring);
    QToolButton *headerButton(const QString &objectName, const QString &help);
    void schedule(int ms, std::function<void()> work);

    JunkItem m_item;
    QDateTime m_now;
    int m_width;
    Actions m_actions;
    Services m_services;
    bool m_hovering = false;
    bool m_justCopied = false;
    bool m_justSent = false;
    double m_shownScale = 1.0;
    QVariantAnimation *m_scaleAnimation = nullptr;
    QVBoxLayout *m_stack = nullptr;
    QWidget *m_body = nullptr;
    QLabel *m_badge = nullptr;
    QToolButton *m_copy = nullptr;
    QToolButton *m_send = nullptr;
    QToolButton *m_colourButton = nullptr;
    QLabel *m_copiedBadge = nullptr;
    RightClickCatcher *m_catcher = nullptr;
    QPointer<AnchoredPopover> m_lifetimePopover;
    QPointer<AnchoredPopover> m_colourPopover;
};
