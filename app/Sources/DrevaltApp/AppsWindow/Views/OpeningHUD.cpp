#include "AppsWindow/Views/OpeningHUD.h"

#include <QCursor>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include "AppsWindow/Views/AppIconCache.h"
#include "Platform/TestHooks.h"
#include "Platform/Views/PanelWindow.h"
#include "Foundation/Views/Spinner.h"

using namespace Qt::StringLiterals;

namespace
{

int scaledMs(double milliseconds)
{
    return int(TestHooks::scaled(std::chrono::milliseconds(qint64(milliseconds))).count());
}

// Two lines at most: the rest of a long name is cut with an ellipsis.
QString twoLineTitle(const QString &text, const QFont &font, int width)
{
    const QFontMetrics metrics(font);
    QString first;
    QString rest = text.simplified();
    const QStringList words = rest.split(u' ');
    for (const QString &word : words) {
        const QString tried = first.isEmpty() ? word : first + u' ' + word;
        if (metrics.horizontalAdvance(tried) > width)
            break;
        first = tried;
    }
    if (first.isEmpty())
        return metrics.elidedText(rest, Qt::ElideRight, width * 2);
    rest = rest.mid(first.size()).trimmed();
    if (rest.isEmpty())
        return first;
    return first + u'\n' + metrics.elidedText(rest, Qt::ElideRight, width);
}

} // namespace

OpeningHUDView::OpeningHUDView(const QString &appName, const QIcon &icon, QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(this))
{
    setFixedSize(OpeningHUD::kWidth, OpeningHUD::kHeight);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(26, 26, 26, 26);
    column->setSpacing(14);
    auto *image = new QLabel(this);
    image->setPixmap(icon.pixmap(QSize(76, 76), devicePixelRatioF()));
    image->setFixedSize(76, 76);
    image->setScaledContents(true);
    column->addWidget(image, 0, Qt::AlignHCenter);

    QFont headline = font();
    headline.setBold(true);
    m_title->setFont(headline);
    m_title->setAlignment(Qt::AlignHCenter);
    m_title->setText(twoLineTitle(u"Opening "_s + appName + u"…"_s, headline, OpeningHUD::kWidth - 52));
    auto *group = new QVBoxLayout;
    group->setSpacing(4);
    group->addWidget(m_title);
    auto *row = new QHBoxLayout;
    row->setSpacing(7);
    row->addStretch();
    row->addWidget(new Spinner(12, this));
    auto *bringing = new QLabel(u"Bringing it to the front…"_s, this);
    QFont caption = font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    bringing->setFont(caption);
    bringing->setForegroundRole(QPalette::PlaceholderText);
    row->addWidget(bringing);
    row->addStretch();
    group->addLayout(row);
    column->addLayout(group);
    column->addStretch();
}

void OpeningHUDView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.92);
    painter.fillPath(shape, material);
    QColor outline = palette().color(QPalette::WindowText);
    outline.setAlphaF(0.08);
    painter.setPen(QPen(outline, 1));
    painter.drawPath(shape);
}

OpeningHUD &OpeningHUD::shared()
{
    // Kept for the life of the process.
    static OpeningHUD *instance = new OpeningHUD;
    return *instance;
}

OpeningHUD::OpeningHUD(QObject *parent)
    : QObject(parent)
    , m_dismissWork(new QTimer(this))
{
    m_dismissWork->setSingleShot(true);
    connect(m_dismissWork, &QTimer::timeout, this, [this] { dismiss(true); });
}

OpeningHUD::~OpeningHUD()
{
    delete m_panel.data();
}

bool OpeningHUD::hasPendingDismissal() const
{
    return m_dismissWork->isActive();
}

void OpeningHUD::show(const QString &appName, const QString &path, double duration)
{
    dismiss(false);
    auto *panel = new PanelWindow;
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setFixedSize(kWidth, kHeight);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new OpeningHUDView(appName, AppIconCache::shared().icon(path), panel));

    // The first screen, in the system's order, that holds the pointer; else the primary one.
    const QPoint pointer = QCursor::pos();
    QScreen *screen = nullptr;
    for (QScreen *candidate : QGuiApplication::screens()) {
        if (candidate->geometry().contains(pointer)) {
            screen = candidate;
            break;
        }
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect frame = screen->geometry();
        panel->move(frame.x() + frame.width() / 2 - kWidth / 2, frame.y() + frame.height() / 2 - kHeight / 2);
    }
    panel->setWindowOpacity(0.0);
    panel->orderFront();
    auto *fadeIn = new QPropertyAnimation(panel, "windowOpacity", panel);
    fadeIn->setDuration(scaledMs(kFadeInMs));
    fadeIn->setEndValue(1.0);
    fadeIn->start(QAbstractAnimation::DeleteWhenStopped);
    m_panel = panel;
    m_dismissWork->start(scaledMs(duration * 1000));
}

void OpeningHUD::dismiss(bool animated)
{
    m_dismissWork->stop();
    if (!m_panel)
        return;
    PanelWindow *panel = m_panel.data();
    m_panel.clear();
    if (!animated) {
        panel->close();
        return;
    }
    auto *fadeOut = new QPropertyAnimation(panel, "windowOpacity", panel);
    fadeOut->setDuration(scaledMs(kFadeOutMs));
    fadeOut->setEndValue(0.0);
    connect(fadeOut, &QPropertyAnimation::finished, panel, &QWidget::close);
    fadeOut->start(QAbstractAnimation::DeleteWhenStopped);
}
