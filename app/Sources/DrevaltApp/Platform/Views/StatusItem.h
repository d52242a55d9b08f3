#pragma once

#include <optional>

#include <QColor>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QSystemTrayIcon>

// The application's icon in the system tray: the product icon with a notification badge in
// its top trailing corner and a small status dot at its top centre, composed into one image.
// A left click asks for the popover; a right click or a Control-click for the status menu.
// Without a tray the item stays hidden and the application runs on.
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
    // A balloon message from the icon, where the tray shows them.
    void showMessage(const QString &title, const QString &body);
    // The icon on screen; invalid when the tray does not say.
    QRect geometry() const;

    // What a click on the tray icon does, with the keyboard modifiers held.
    void handleActivation(QSystemTrayIcon::ActivationReason reason, Qt::KeyboardModifiers modifiers);

Q_SIGNALS:
    void toggleRequested();
    void menuRequested();

private:
    void recompose();

    QSystemTrayIcon *m_tray = nullptr;
    QImage m_icon;
    QImage m_image;
    std::optional<Badge> m_badge;
    std::optional<Dot> m_dot;
    int m_compositions = 0;
};
