#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

class QMenu;
class QTimer;

// The application's icon in the system tray: the product icon with a notification badge in
// its top trailing corner and a small status dot at its top centre, composed into one image.
// A left click asks for the popover; a right click or a Control-click for the status menu.
// A tray of the StatusNotifierItem kind also gets the status menu over D-Bus, so the desktop
// opens it at the icon. Without a tray the item waits for one (looking again every few
// seconds) and the application runs on; trayAvailable() tells which.
class StatusItem final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StatusItem)

public:
    struct Badge {
        QString label;
        QColor colour;
        bool operator==(const Badge &) const = default;
    };
    struct Dot {
        QColor colour;
        qreal opacity = 1.0;
        bool operator==(const Dot &) const = default;
    };

    // The composed image, in device-independent pixels.
    static constexpr int kSize = 22;
    static constexpr int kIconSize = 18;
    static constexpr int kBadgeSize = 13;
    static constexpr int kDotSize = 7;

    explicit StatusItem(QObject *parent = nullptr);
    ~StatusItem() override;

    // The bundle's MenuBarIcon.png at 18 x 18, else the drive symbol.
    static QImage menuBarIcon();
    // The count, or "99+" from 100 on.
    static QString badgeLabel(int count);
    static QImage compose(const QImage &icon, const std::optional<Badge> &badge, const std::optional<Dot> &dot);
    // Where compose() draws them.
    static QRect badgeRect();
    static QRect dotRect();

    // Each recomposes the image only when the value differs.
    void setBadge(const std::optional<Badge> &badge);
    void setDot(const std::optional<Dot> &dot);
    const std::optional<Badge> &badge() const;
    const std::optional<Dot> &dot() const;

    QImage image() const;
    // How many times the image was composed.
    int compositions() const;
    void show();
    bool isVisible() const;
    // A tray shows the icon: false until the desktop has one.
    bool trayAvailable() const;
    // Builds the status menu anew each time the desktop is about to show it over D-Bus; the
    // item owns what it returns.
    void setMenuProvider(std::function<QMenu *()> provider);
    // The menu the desktop reads over D-Bus; null where the tray is not of that kind.
    QMenu *exportedMenu() const;
    // A balloon message from the icon, where the tray shows them.
    void showMessage(const QString &title, const QString &body);
    // The icon on screen; invalid when the tray does not say.
    QRect geometry() const;

    // What a click on the tray icon does, with the keyboard modifiers held.
    void handleActivation(QSystemTrayIcon::ActivationReason reason, Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    void toggleRequested();
    void menuRequested();
    // The desktop's tray appeared: the icon is shown there from now on.
    void trayAvailabilityChanged();

private:
    void recompose();
    // Makes the tray icon once the desktop has a tray; true when there is one.
    bool attachTray();
    void refillExportedMenu();

    QSystemTrayIcon *m_tray = nullptr;
    QTimer *m_trayWatch = nullptr;
    bool m_shown = false;
    std::function<QMenu *()> m_menuProvider;
    std::unique_ptr<QMenu> m_exportedMenu;
    std::unique_ptr<QMenu> m_exportedContent;
    QImage m_icon;
    QImage m_image;
    std::optional<Badge> m_badge;
    std::optional<Dot> m_dot;
    int m_compositions = 0;
};
