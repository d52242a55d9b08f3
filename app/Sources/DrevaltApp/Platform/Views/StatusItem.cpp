/*
 * Keeps a tray icon whose picture is composed from a base icon, an optional dot and an optional
 * badge. Each real change of dot or badge composes the picture anew and passes it to the tray
 * icon, if there is one. The tray icon is created by show(), or later by a timer when the desktop
 * has no tray yet, and its clicks come back out as toggle or menu requests. For trays that display
 * an exported menu, the content is fetched from a provider each time the menu is about to show.
 */
#include "Platform/Views/StatusItem.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QTimer>

#include "Platform/PlatformPaths.h"
#include "Platform/Views/SymbolImage.h"
#include "Platform/Views/TrayPresence.h"

using namespace Qt::StringLiterals;

namespace
{

const QString kIconResource = u"MenuBarIcon.png"_s;
const QString kFallbackSymbol = u"externaldrive.connected.to.line.below.fill"_s;
// A template image takes the panel's text colour; trays here give none, so a dark grey that
// reads on the usual light and mid-grey panels.
const QColor kTemplateTint(0x30, 0x30, 0x30);
// The control background behind the dot's border.
const QColor kDotBorder(0xf5, 0xf5, 0xf5);
// Points are pixels in the composed image: 72 dots per inch.
constexpr int kDotsPerMeter = 2835;
// How often a desktop without a tray is asked again whether one has appeared.
constexpr int kTrayWatchMs = 2000;

} // namespace

StatusItem::StatusItem(QObject *parent)
    : QObject(parent)
    , m_icon(menuBarIcon())
{
    recompose();
}

StatusItem::~StatusItem()
{
    // The tray icon lets go of its menu first.
    delete m_tray;
}

// Creates the tray icon at most once and tells whether there is one; making it visible is left to
// the caller. The picture composed so far is used at once, so a badge set before the tray appeared
// is not lost.
bool StatusItem::attachTray()
{
    if (m_tray)
        return true;
    const TrayPresence::Kind kind = TrayPresence::current();
    if (kind == TrayPresence::Kind::None)
        return false;
    m_tray = new QSystemTrayIcon(this);
    m_tray->setToolTip(u"Velmora"_s);
    m_tray->setIcon(QIcon(QPixmap::fromImage(m_image)));
    // The signal does not carry the modifier keys, so they are queried at the moment of the click.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        handleActivation(reason, QGuiApplication::queryKeyboardModifiers());
    });
    // An embedded tray pops a context menu up by itself as well as telling us of the click: only
    // the D-Bus kind, whose host shows the menu it reads, gets one.
    if (kind == TrayPresence::Kind::Notifier && m_menuProvider) {
        // The provider is looked at only here, so it has to be set before the tray is attached;
        // one set afterwards gets no exported menu.
        m_exportedMenu = std::make_unique<QMenu>();
        connect(m_exportedMenu.get(), &QMenu::aboutToShow, this, &StatusItem::refillExportedMenu);
        refillExportedMenu();
        m_tray->setContextMenu(m_exportedMenu.get());
    }
    return true;
}

// Takes ownership of the menu the provider returns and shows its actions through the exported one,
// which stays the same object for the tray. A null result leaves the previous actions in place.
void StatusItem::refillExportedMenu()
{
    if (!m_exportedMenu || !m_menuProvider)
        return;
    std::unique_ptr<QMenu> content(m_menuProvider());
    if (!content)
        return;
    // The unique_ptr owns the content, so the menu must not delete itself on closing.
    content->setAttribute(Qt::WA_DeleteOnClose, false);
    // The old actions leave the menu before the assignment below destroys their owner.
    m_exportedMenu->clear();
    m_exportedMenu->addActions(content->actions());
    // The actions and their submenus live in the content, kept until the next refill.
    m_exportedContent = std::move(content);
}

void StatusItem::setMenuProvider(std::function<QMenu *()> provider)
{
    m_menuProvider = std::move(provider);
}

QMenu *StatusItem::exportedMenu() const
{
    return m_exportedMenu.get();
}

bool StatusItem::trayAvailable() const
{
    return m_tray != nullptr;
}

// Uses the icon from the resources when it exists and loads, and the tinted symbol otherwise. Both
// come out in the premultiplied format that compose() paints in.
QImage StatusItem::menuBarIcon()
{
    const QString path = PlatformPaths::resourcesPath() + u'/' + kIconResource;
    if (QFileInfo::exists(path)) {
        const QImage loaded(path);
        if (!loaded.isNull())
            return loaded.scaled(kIconSize, kIconSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    return SymbolImage::pixmap(kFallbackSymbol, QSize(kIconSize, kIconSize), kTemplateTint)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// 99 stays "99"; from 100 on the label is "99+".
QString StatusItem::badgeLabel(int count)
{
    return count < 100 ? QString::number(count) : u"99+"_s;
}

QRect StatusItem::badgeRect()
{
    // Trailing edge 1 inside the item's, top 1 below its top.
    return QRect(kSize - 1 - kBadgeSize, 1, kBadgeSize, kBadgeSize);
}

QRect StatusItem::dotRect()
{
    return QRect((kSize - kDotSize) / 2, 1, kDotSize, kDotSize);
}

// Paints from back to front: icon, dot, badge, so the badge covers the dot where they meet. It
// depends on its arguments alone and touches no member.
QImage StatusItem::compose(const QImage &icon, const std::optional<Badge> &badge, const std::optional<Dot> &dot)
{
    QImage image(kSize, kSize, QImage::Format_ARGB32_Premultiplied);
    image.setDotsPerMeterX(kDotsPerMeter);
    image.setDotsPerMeterY(kDotsPerMeter);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const int inset = (kSize - kIconSize) / 2;
    painter.drawImage(QRect(inset, inset, kIconSize, kIconSize), icon);

    if (dot) {
        // The saved state keeps the dot's opacity, which also fades its border, from carrying over
        // to the badge.
        painter.save();
        painter.setOpacity(dot->opacity);
        painter.setPen(QPen(kDotBorder, 1));
        painter.setBrush(dot->colour);
        // A pen 1 wide is centred on its path, so moving the path in by 0.5 keeps the border
        // inside the rectangle: a line at 0.5 covers 0 to 1.
        painter.drawEllipse(QRectF(dotRect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.restore();
    }
    if (badge) {
        const QRectF box = QRectF(badgeRect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setPen(QPen(QColor::fromRgbF(1, 1, 1, 0.9), 1));
        painter.setBrush(badge->colour);
        painter.drawRoundedRect(box, 6.5, 6.5);
        // Cuts off whatever a wide label such as "99+" would draw outside the badge.
        painter.setClipRect(badgeRect());
        QFont font = painter.font();
        font.setBold(true);
        font.setPointSizeF(8.5);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(badgeRect()), Qt::AlignCenter, badge->label);
    }
    painter.end();
    return image;
}

void StatusItem::setBadge(const std::optional<Badge> &badge)
{
    // An equal badge costs neither a new picture nor an update of the tray.
    if (badge == m_badge)
        return;
    m_badge = badge;
    recompose();
}

void StatusItem::setDot(const std::optional<Dot> &dot)
{
    if (dot == m_dot)
        return;
    m_dot = dot;
    recompose();
}

const std::optional<StatusItem::Badge> &StatusItem::badge() const
{
    return m_badge;
}

const std::optional<StatusItem::Dot> &StatusItem::dot() const
{
    return m_dot;
}

// Has to run after every change to m_badge or m_dot, since m_image is what both image() and the
// tray use. The counter rises with each run.
void StatusItem::recompose()
{
    m_image = compose(m_icon, m_badge, m_dot);
    ++m_compositions;
    if (m_tray)
        m_tray->setIcon(QIcon(QPixmap::fromImage(m_image)));
}

QImage StatusItem::image() const
{
    return m_image;
}

int StatusItem::compositions() const
{
    return m_compositions;
}

void StatusItem::show()
{
    m_shown = true;
    if (attachTray()) {
        m_tray->show();
        return;
    }
    // A repeated call while still waiting must not start a second timer.
    if (m_trayWatch)
        return;
    m_trayWatch = new QTimer(this);
    m_trayWatch->setInterval(kTrayWatchMs);
    // Runs until a tray turns up, then stops for good. The timer is inside its own signal here, so
    // it is deleted later and not at once. trayAvailabilityChanged is emitted on this late path
    // only; when the tray is there at once, show() returns without it.
    connect(m_trayWatch, &QTimer::timeout, this, [this] {
        if (!attachTray())
            return;
        m_trayWatch->deleteLater();
        m_trayWatch = nullptr;
        if (m_shown)
            m_tray->show();
        Q_EMIT trayAvailabilityChanged();
    });
    m_trayWatch->start();
}

// Without a tray the message is dropped, not kept for later.
void StatusItem::showMessage(const QString &title, const QString &body)
{
    if (m_tray)
        m_tray->showMessage(title, body);
}

bool StatusItem::isVisible() const
{
    return m_tray && m_tray->isVisible();
}

QRect StatusItem::geometry() const
{
    return m_tray ? m_tray->geometry() : QRect();
}

// A plain click toggles; Ctrl with a click asks for the menu, as a context click does. Other
// reasons, such as a double or middle click, do nothing.
void StatusItem::handleActivation(QSystemTrayIcon::ActivationReason reason, Qt::KeyboardModifiers modifiers)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        if (modifiers & Qt::ControlModifier)
            Q_EMIT menuRequested();
        else
            Q_EMIT toggleRequested();
        break;
    case QSystemTrayIcon::Context:
        Q_EMIT menuRequested();
        break;
    default:
        break;
    }
}
