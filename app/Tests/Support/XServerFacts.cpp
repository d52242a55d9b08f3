/*
 * Asks the X server about windows with synchronous xcb requests, and about pixels through
 * screenshots. Each query of windows opens a short-lived connection, waits for every reply and
 * closes again, so two calls in a row may see different window stacks. Any failed connection or
 * missing reply turns into the "no" answer of that query (0, false, an empty list or a default
 * state). The stacking checks build on two helpers: one climbs from a window to its top-level
 * ancestor, the other lists the root's children from the top down.
 */
#include "Support/XServerFacts.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWidget>

#include <xcb/xcb.h>

#include "Support/RootWindowPixels.h"

namespace
{

// xcb allocates replies with malloc and leaves them to the caller, so they must go to free() and
// not to delete.
struct XServerFactsFree {
    void operator()(void *reply) const
    {
        std::free(reply);
    }
};
template <typename T> using XServerReply = std::unique_ptr<T, XServerFactsFree>;

// A connection of its own, so nothing queued on the application's connection is involved.
class XServerFactsConnection
{
public:
    XServerFactsConnection()
        : m_connection(xcb_connect(nullptr, nullptr))
    {
    }
    ~XServerFactsConnection()
    {
        xcb_disconnect(m_connection);
    }
    XServerFactsConnection(const XServerFactsConnection &) = delete;
    XServerFactsConnection &operator=(const XServerFactsConnection &) = delete;

    // xcb_connect() never returns null: a failed connection is an object in an error state.
    // Callers get null for it here, while the destructor still disconnects the real pointer, which
    // xcb requires even after an error.
    xcb_connection_t *get() const
    {
        return xcb_connection_has_error(m_connection) ? nullptr : m_connection;
    }

private:
    xcb_connection_t *m_connection;
};

QString xServerAtomName(xcb_connection_t *connection, xcb_atom_t atom)
{
    XServerReply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(connection, xcb_get_atom_name(connection, atom), nullptr));
    if (!reply)
        return {};
    // The name in the reply is not null-terminated, so its length has to be passed along.
    return QString::fromLatin1(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

// The root's child that holds `window` (itself, or its frame) and the root; none on failure.
std::pair<xcb_window_t, xcb_window_t> xServerTopLevel(xcb_connection_t *c, xcb_window_t window)
{
    xcb_window_t topLevel = window;
    // Climbs one parent at a time until the parent is the root. With client 0x20 inside frame 0x10
    // under the root, the first reply names 0x10 as parent, the second names the root, and the
    // result is 0x10 with the root. The root itself has no parent and is returned as its own top
    // level.
    for (;;) {
        XServerReply<xcb_query_tree_reply_t> up(xcb_query_tree_reply(c, xcb_query_tree(c, topLevel), nullptr));
        if (!up)
            return { XCB_WINDOW_NONE, XCB_WINDOW_NONE };
        if (up->parent == up->root || up->parent == XCB_WINDOW_NONE)
            return { topLevel, up->root };
        topLevel = up->parent;
    }
}

struct XServerTopLevel {
    xcb_window_t window = XCB_WINDOW_NONE;
    QRect area;
};

// The root's viewable, drawable children with their outer rectangles, top first.
std::vector<XServerTopLevel> xServerStack(xcb_connection_t *c, xcb_window_t root)
{
    std::vector<XServerTopLevel> stack;
    XServerReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
    if (!tree)
        return stack;
    // The root's children come bottom first.
    const xcb_window_t *children = xcb_query_tree_children(tree.get());
    // Counting down turns the server's order round; uppermostAt() and whollyOverAnother() both
    // rely on the top window coming first.
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
        XServerReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr));
        XServerReply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, children[i]), nullptr));
        // A window may be destroyed between the tree query and these two, which then give no
        // reply; it is skipped. Input-only windows draw nothing, so they cover nothing on screen.
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE
            || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        // X gives the width and height without the border: a window 100 wide with a border of 2
        // covers 104 pixels.
        const int border = geometry->border_width;
        stack.push_back({ children[i],
            QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border) });
    }
    return stack;
}

} // namespace

namespace XServerFacts
{

quint32 inputFocus()
{
    XServerFactsConnection connection;
    xcb_connection_t *c = connection.get();
    if (!c)
        return 0;
    xcb_get_input_focus_reply_t *reply = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const quint32 focus = reply ? reply->focus : 0;
    free(reply);
    return focus;
}

WindowState windowState(quint32 window)
{
    WindowState state;
    XServerFactsConnection connection;
    xcb_connection_t *c = connection.get();
    if (!c || window == 0)
        return state;
    XServerReply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
    XServerReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    XServerReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
    // All three replies are needed: a window that goes away halfway through is reported as not
    // existing.
    if (!attributes || !geometry || !tree)
        return state;
    state.exists = true;
    state.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    state.embedded = tree->parent != tree->root;
    // The window's own geometry is relative to its parent, which may be a frame, so the server
    // translates its origin to the root. The parent-relative position serves only when that
    // request fails.
    XServerReply<xcb_translate_coordinates_reply_t> origin(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, tree->root, 0, 0), nullptr));
    const QPoint at = origin ? QPoint(origin->dst_x, origin->dst_y) : QPoint(geometry->x, geometry->y);
    state.geometry = QRect(at, QSize(geometry->width, geometry->height));
    return state;
}

bool uppermostAt(quint32 window, const QPoint &point)
{
    XServerFactsConnection connection;
    xcb_connection_t *c = connection.get();
    if (!c || window == 0)
        return false;
    const auto [topLevel, root] = xServerTopLevel(c, window);
    if (topLevel == XCB_WINDOW_NONE)
        return false;
    // The first rectangle that holds the point decides, since the stack runs from the top down.
    // Whatever lies further below is never looked at.
    for (const XServerTopLevel &shown : xServerStack(c, root)) {
        if (shown.area.contains(point))
            return shown.window == topLevel;
    }
    return false;
}

bool whollyOverAnother(quint32 window)
{
    XServerFactsConnection connection;
    xcb_connection_t *c = connection.get();
    if (!c || window == 0)
        return false;
    const auto [topLevel, root] = xServerTopLevel(c, window);
    if (topLevel == XCB_WINDOW_NONE)
        return false;
    const std::vector<XServerTopLevel> stack = xServerStack(c, root);
    const auto at = std::find_if(stack.begin(), stack.end(), [&, &topLevel = topLevel](const XServerTopLevel &shown) {
        return shown.window == topLevel;
    });
    if (at == stack.end())
        return false;
    // QRect::contains() also accepts equal rectangles, so a lower window of exactly the same place
    // and size counts.
    const QRect area = at->area;
    // The bare root window does not count: only a window below that holds all of this one.
    return std::any_of(
        std::next(at), stack.end(), [&](const XServerTopLevel &lower) { return lower.area.contains(area); });
}

bool showsOnTop(quint32 window)
{
    const QRect area = windowState(window).geometry;
    if (area.isEmpty())
        return false;
    // The corner points sit a tenth of the size inwards: in a window 200 by 100 they are 20 and 10
    // pixels from the edges. One visible point out of the five is enough.
    const int dx = area.width() / 10;
    const int dy = area.height() / 10;
    for (const QPoint &at : { area.center(), area.topLeft() + QPoint(dx, dy), area.topRight() + QPoint(-dx, dy),
             area.bottomLeft() + QPoint(dx, -dy), area.bottomRight() + QPoint(-dx, -dy) }) {
        if (uppermostAt(window, at))
            return true;
    }
    return false;
}

bool shownPainted(QWidget *widget)
{
    if (!widget || !widget->window()->isVisible())
        return false;
    const quint32 id = quint32(widget->window()->winId());
    // The order matters for cost: the root window is captured only once the window is known to be
    // viewable and on top.
    const WindowState state = windowState(id);
    // A painted window of ours is light; a few dark pixels are text and borders.
    return state.viewable && showsOnTop(id) && blackShare(state.geometry) < 0.5;
}

QStringList netWmState(quint32 window)
{
    QStringList names;
    XServerFactsConnection connection;
    xcb_connection_t *c = connection.get();
    if (!c || window == 0)
        return names;
    const char kName[] = "_NET_WM_STATE";
    // The 1 asks for the atom only if it exists already; otherwise the reply holds none and no
    // atom is created. The size leaves out the terminating null.
    XServerReply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof(kName) - 1, kName), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return names;
    // The limit of 64 counts 32-bit units, so up to 64 atoms are read.
    XServerReply<xcb_get_property_reply_t> property(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_ATOM, 0, 64), nullptr));
    // A window without the property still gets a reply, with format 0, and so ends in an empty
    // list.
    if (!property || property->format != 32)
        return names;
    const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(property.get()));
    const int count = xcb_get_property_value_length(property.get()) / int(sizeof(xcb_atom_t));
    for (int i = 0; i < count; ++i)
        names << xServerAtomName(c, atoms[i]);
    return names;
}

double blackShare(const QRect &area)
{
    // An empty area counts as wholly black, so shownPainted() cannot take a window without a size
    // for a painted one.
    if (area.isEmpty())
        return 1.0;
    // As a screenshot of the screen reads it, not as the widget paints itself.
    return RootWindowPixels::brightness(RootWindowPixels::capture(), area).blackShare;
}

double sameAsPainted(QWidget *widget)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen || !widget || !widget->isVisible())
        return 0.0;
    const QRect area(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    const QImage shown = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    // Scaled to the size of the screen image, so that the same x and y are valid in both pictures
    // below.
    const QImage painted = widget->grab().toImage().scaled(shown.size());
    qint64 samples = 0;
    qint64 same = 0;
    // Every fifth pixel in both directions is compared: an area of 100 by 50 gives 20 times 10, or
    // 200 samples. The mask drops the alpha byte, which can differ between the two sources while
    // the colour is the same.
    for (int y = 0; y < shown.height(); y += 5) {
        for (int x = 0; x < shown.width(); x += 5) {
            ++samples;
            same += (shown.pixel(x, y) & 0xffffff) == (painted.pixel(x, y) & 0xffffff);
        }
    }
    return samples ? double(same) / double(samples) : 0.0;
}

} // namespace XServerFacts
