#include "CurtainHost.h"

#include <iostream>

#include <QDir>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <xcb/xcb.h>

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
    layout->addWidget(m_view);
    setFixedSize(right ? QSize(280, length) : QSize(length, 208));
    move(20, 20);
}

JunkCurtainView &CurtainHost::view() const
{
    return *m_view;
}

bool CurtainHost::showAndWait()
{
    show();
    raise();
    activateWindow();
    if (!QTest::qWaitForWindowExposed(this))
        return false;
    return QTest::qWaitFor([this] { return XServerFacts::sameAsPainted(this) > 0.9; }, 10000);
}

void CurtainHost::paintEvent(QPaintEvent *)
{
    // Diagonal stripes of two colours: what lies behind the strip stays recognisable.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(236, 226, 206));
    painter.setPen(QPen(QColor(60, 120, 200), 14));
    for (int x = -height(); x < width(); x += 48)
        painter.drawLine(x, height(), x + height(), 0);
}

QImage saveServerScreenshot(QWidget &window, const QString &name)
{
    QTest::qWaitFor([&] { return XServerFacts::sameAsPainted(&window) > 0.97; }, 5000);
    const QRect area(window.mapToGlobal(QPoint(0, 0)), window.size());
    const QImage shot
        = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    const QString folder = qEnvironmentVariable("VELMORA_BUILD_DIR", QDir::tempPath()) + u"/screenshots"_s;
    QDir().mkpath(folder);
    const QString path = folder + u'/' + name + u'-' + QGuiApplication::platformName() + u".png"_s;
    if (shot.save(path))
        std::cout << "screenshot: " << path.toStdString() << '\n';
    return shot;
}

struct CompositorSelection::Connection {
    xcb_connection_t *connection = nullptr;
    xcb_window_t window = 0;
    bool held = false;
};

CompositorSelection::CompositorSelection()
    : m_connection(std::make_unique<Connection>())
{
    m_connection->connection = xcb_connect(nullptr, nullptr);
    xcb_connection_t *c = m_connection->connection;
    if (!c || xcb_connection_has_error(c))
        return;
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    m_connection->window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, m_connection->window, screen->root, 0, 0, 1, 1, 0,
        XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t *atom
        = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr);
    if (!atom)
        return;
    xcb_set_selection_owner(c, m_connection->window, atom->atom, XCB_CURRENT_TIME);
    xcb_get_selection_owner_reply_t *owner
        = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr);
    m_connection->held = owner && owner->owner == m_connection->window;
    free(owner);
    free(atom);
}

CompositorSelection::~CompositorSelection()
{
    if (m_connection->connection) {
        // Closing the connection destroys the window and gives up the selection.
        xcb_disconnect(m_connection->connection);
    }
}

bool CompositorSelection::held() const
{
    return m_connection->held;
}
