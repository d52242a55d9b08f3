#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QRect>
#include <QWidget>

// The menu-bar popover: a frameless tool window holding the popover's content, 400 wide,
// shown under the tray icon; where the tray does not tell where the icon is (a StatusNotifier
// host, or no tray), centred at the screen edge that holds the desktop's panel, the top unless
// the panel is seen at the bottom.
// It closes when the application loses focus or the user clicks one of the application's
// other windows, but not for a dialog or window of its own.
class PopoverWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PopoverWindow)

public:
    static constexpr int kWidth = 400;
    static constexpr double kMinHeight = 420;
    static constexpr double kMaxHeight = 720;
    // Kept free below the popover on the screen.
    static constexpr double kScreenMargin = 60;

    // The available area of the screen the popover opens on, for an anchor; none without a
    // screen.
    using ScreenSource = std::function<std::optional<QRect>(const QRect &anchor)>;

    explicit PopoverWindow(QWidget *content, QWidget *parent = nullptr);
    ~PopoverWindow() override;

    // Highest a popover may be on a screen this high: 60 less, between 420 and 720; 720
    // without a screen.
    static double maximumHeight(std::optional<double> screenHeight);
    // The height for a content height, rounded up and kept between 420 and the maximum.
    static double fittedHeight(double contentHeight, double maximum);

    // Where an icon the tray does not place stands: a point at the middle of the panel's edge of
    // the primary screen, as a 1 x 1 rectangle; invalid without a screen.
    static QRect panelEdgeAnchor();

    void setScreenSource(ScreenSource source);
    std::optional<QRect> availableGeometry(const QRect &anchor) const;

    QWidget *content() const;
    bool isShown() const;
    // Opens at `anchor` (the icon; invalid: the panel's edge) with this height, and takes the keyboard.
    void open(const QRect &anchor, int height);
    void setContentHeight(int height);

Q_SIGNALS:
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool ownsWindow(const QWidget *window) const;
    void place(const QRect &anchor, int height);

    QPointer<QWidget> m_content;
    ScreenSource m_screenSource;
    QRect m_anchor;
    bool m_activated = false;
};
