/*
 * Puts a curtain view into a fixed-size top-level window, shows it and grabs what the screen
 * really holds. The constructor builds and places the view, holdStill cuts its self-scrolling off
 * from the pointer when a test asks for it, and showAndWait succeeds once the screen matches the
 * widget's own painting. The backdrop and the screenshot are free functions that take a plain
 * QWidget.
 */
#include "CurtainHost.h"

#include <iostream>

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>


#include "JunkCurtain/Views/CurtainScroll.h"
#include "JunkCurtain/Views/EdgeAutoScroll.h"
#include "Platform/Views/WindowHints.h"
#include "Support/XServerFacts.h"

using namespace Qt::StringLiterals;

CurtainHost::CurtainHost(JunkCurtain::Edge edge,
    int length,
    double topInset,
    JunkCurtainView::Actions actions,
    JunkStore &store,
    JunkCurtainSelection &selection,
    CurtainChip::FetchFile fetchFile)
{
    const bool right = edge == JunkCurtain::Edge::Right;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new JunkCurtainView(edge, topInset, 90, std::move(actions), store, selection, std::move(fetchFile));
    // Adding the view to the layout makes this window its parent, so it is deleted with the
    // window.
    layout->addWidget(m_view);
    setFixedSize(right ? QSize(280, length) : QSize(length, 208));
    move(20, 20);
}

JunkCurtainView &CurtainHost::view() const
{
    return *m_view;
}

void CurtainHost::holdStill()
{
    m_view->scroll()->autoScroll()->setPointerSource([] { return QPoint(-100000, -100000); });
}

bool CurtainHost::showAndWait()
{
    show();
    raise();
    activateWindow();
    if (!QTest::qWaitForWindowExposed(this))
        return false;
    // Exposure alone does not prove that the contents have arrived, hence the second wait of up to
    // 10 seconds.
    return QTest::qWaitFor([this] { return XServerFacts::sameAsPainted(this) > 0.9; }, 10000);
}

void CurtainHost::paintEvent(QPaintEvent *)
{
    paintCurtainBackdrop(*this);
}

void paintCurtainBackdrop(QWidget &widget)
{
    // Diagonal stripes of two colours: what lies behind the strip stays recognisable.
    QPainter painter(&widget);
    const int width = widget.width();
    const int height = widget.height();
    painter.fillRect(widget.rect(), QColor(236, 226, 206));
    painter.setPen(QPen(QColor(60, 120, 200), 14));
    // A stripe moves right by the full height on its way up, so the first starts at minus the
    // height to reach the top left corner: for 280 by 480, x runs from -480 to 240.
    for (int x = -height; x < width; x += 48)
        painter.drawLine(x, height, x + height, 0);
}

QImage saveServerScreenshot(QWidget &window, const QString &name, bool waitForPainting)
{
    // A picture taken mid-animation is still worth keeping: the tests check their own conditions.
    if (waitForPainting && !QTest::qWaitFor([&] { return XServerFacts::sameAsPainted(&window) > 0.97; }, 5000))
        std::cout << "screenshot taken before the screen settled\n";
    const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
    // Window id 0 grabs from the whole screen, so the area is in global coordinates.
    const QImage shot
        = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name + u'-' + QGuiApplication::platformName() + u".png"_s;
    if (shot.save(path))
        std::cout << "screenshot: " << path.toStdString() << '\n';
    return shot;
}

