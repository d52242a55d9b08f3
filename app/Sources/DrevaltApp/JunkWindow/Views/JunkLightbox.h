#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "Junk/JunkItem.h"
#include "Junk/JunkStore.h"
#include "JunkWindow/JunkLightboxRules.h"
#include "JunkWindow/Views/PanelDrag.h"

class AnchoredPopover;
class JunkAssistant;
class JunkLightboxContent;
class QLabel;
class QToolButton;
class QVariantAnimation;

// One scrap large: a movable, resizable panel over a dimmed backdrop, stepping through a list
// of scraps, with the scrap's actions in its header. It keeps only view state; every change to
// a scrap and closing go through its actions. While it is on screen it sees every key press of
// the application first: Escape closes, Left and Right step, and those three go no further.
class JunkLightbox final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkLightbox)

public:
    static constexpr int kCopyCloseMs = 600;
    static constexpr int kSentMs = 1400;
    static constexpr double kBackdropOpacity = 0.32;
    static constexpr int kStepButtonSide = 44;
    static constexpr int kStepButtonShift = 35;

    struct Actions {
        std::function<void(const JunkItem &)> onCopy;
        std::function<void(const JunkItem &)> onOpenFile;
        std::function<void(const JunkItem &)> onOpenLink;
        std::function<void(const QString &path)> onOpenPath;
        std::function<void(const QString &path)> onCopyPath;
        std::function<void(const QString &path)> onRevealPath;
        std::function<void(const JunkItem &)> onEdit;
        std::function<void(const JunkItem &)> onDelete;
        std::function<void(const JunkItem &, JunkTTL)> onSetLifetime;
        std::function<void(const JunkItem &)> onPin;
        std::function<void(const JunkItem &)> onUnpin;
        std::function<void(const JunkItem &, std::optional<JunkColor>)> onSetColor;
        std::function<void()> onClose;
    };
    // The host's position of the shown scrap, read whenever the lightbox draws.
    struct IndexBinding {
        std::function<int()> get;
        std::function<void(int)> set;
    };
    struct Services {
        JunkStore *store = nullptr;
        JunkAssistant *assistant = nullptr;
        JunkStore::Clock clock;
        // Runs the delayed steps of Copy and Send.
        JunkStore::Scheduler schedule;
    };

    JunkLightbox(QList<JunkItem> items, IndexBinding index, Actions actions, Services services,
        QWidget *parent = nullptr);
    ~JunkLightbox() override;

    // New scraps, or the same ones changed: the index is read again and what shows follows.
    void setItems(QList<JunkItem> items);
    const QList<JunkItem> &items() const;
    int index() const;
    std::optional<JunkItem> current() const;
    // Without a compositor the panel is the whole window: no backdrop, the step buttons
    // inside it, and moving or resizing the panel moves or resizes the window.
    void setFramed(bool framed);
    bool isFramed() const;

    bool justCopied() const;
    bool justSent() const;
    bool showLifetime() const;
    bool showColors() const;
    // The surface's scale: 1.02 while "Copied!" shows; and the scale drawn now, springing there.
    double scale() const;
    double shownScale() const;
    QSize panelSize() const;
    QPoint dragOffset() const;
    // The panel's rectangle in this widget; empty when no scrap shows.
    QRect panelRect() const;
    QWidget *panel() const;
    JunkLightboxContent *content() const;
    AnchoredPopover *lifetimePopover() const;
    AnchoredPopover *colourPopover() const;
    // Whether the key filter is installed.
    bool watchesKeys() const;
    // The panel's tint and border for the shown scrap: clear and 0 without a label.
    QColor tint() const;
    QColor borderColour() const;
    double borderWidth() const;

    void copyCurrent();
    void sendCurrent();
    void showPrevious();
    void showNext();
    void step(int amount);
    // Escape, Left and Right: true when consumed.
    bool handleKeyDown(int key);
    void openLifetimePopover();
    void openColourPopover();
    // One step of a drag on the header or the resize handle, and its end.
    void moveDragged(const QPointF &translation);
    void moveEnded();
    void resizeDragged(const QPointF &translation);
    void resizeEnded();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Panel;
    void refresh();
    void rebuildPanel();
    void buildHeader(const JunkItem &item);
    void refreshFeedback();
    void animateScale();
    void placeChildren();
    void watchKeys(bool on);
    void schedule(int ms, std::function<void()> work);
    QDateTime now() const;

    QList<JunkItem> m_items;
    IndexBinding m_binding;
    Actions m_actions;
    Services m_services;
    int m_index = -1;
    std::optional<JunkItem> m_shown;
    qsizetype m_shownCount = -1;
    int m_shownIndex = -1;
    bool m_framed = false;
    bool m_justCopied = false;
    bool m_justSent = false;
    QSizeF m_panelSize = QSizeF(JunkLightboxRules::kPanelSize);
    QSizeF m_resizeStartSize = QSizeF(JunkLightboxRules::kPanelSize);
    PanelDrag m_drag;
    bool m_watchingKeys = false;
    bool m_backdropPressed = false;
    double m_shownScale = 1.0;
    QVariantAnimation *m_scaleAnimation = nullptr;

    Panel *m_panel = nullptr;
    QWidget *m_header = nullptr;
    JunkLightboxContent *m_content = nullptr;
    QToolButton *m_copy = nullptr;
    QToolButton *m_send = nullptr;
    QToolButton *m_previous = nullptr;
    QToolButton *m_next = nullptr;
    QWidget *m_resizeHandle = nullptr;
    QLabel *m_toast = nullptr;
    QPointer<AnchoredPopover> m_lifetimePopover;
    QPointer<AnchoredPopover> m_colourPopover;
};
