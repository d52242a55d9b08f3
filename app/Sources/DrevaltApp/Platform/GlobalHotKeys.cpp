#include "Platform/GlobalHotKeys.h"

#include <cstdlib>

#include <QGuiApplication>
#include <QStringList>

#include "Platform/SystemLog.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

using namespace Qt::StringLiterals;

namespace
{

struct KeySymOf {
    quint32 keyCode;
    xcb_keysym_t keysym;
    const char *name;
};

constexpr KeySymOf kKeySyms[] = {
    { GlobalHotKeys::kKeyA, XK_a, "A" },
    { GlobalHotKeys::kKeyD, XK_d, "D" },
    { GlobalHotKeys::kKeyC, XK_c, "C" },
    { GlobalHotKeys::kKeyV, XK_v, "V" },
    { GlobalHotKeys::kKeyJ, XK_j, "J" },
    { GlobalHotKeys::kKeyN, XK_n, "N" },
    { GlobalHotKeys::kKeySpace, XK_space, "Space" },
};

// In the order the desktop writes them.
struct ModifierName {
    quint32 bit;
    const char *name;
};
constexpr ModifierName kModifierNames[] = {
    { GlobalHotKeys::kControl, "Super" },
    { GlobalHotKeys::kCommand, "Ctrl" },
    { GlobalHotKeys::kOption, "Alt" },
    { GlobalHotKeys::kShift, "Shift" },
};

void logNotAvailableOnce()
{
    static const bool logged = [] {
        SystemLog::write(u"GlobalHotKeys: global hot keys are not available on this system"_s);
        return true;
    }();
    Q_UNUSED(logged);
}

} // namespace

// The application's X connection, its root window and the modifier bits of its keyboard.
struct GlobalHotKeys::Display {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_key_symbols_t *symbols = nullptr;
    quint16 alt = XCB_MOD_MASK_1;
    quint16 super = XCB_MOD_MASK_4;
    quint16 numLock = XCB_MOD_MASK_2;

    ~Display()
    {
        if (symbols)
            xcb_key_symbols_free(symbols);
    }

    // The modifier holding one of these keysyms in the server's modifier map, else `fallback`.
    quint16 modifierOf(std::initializer_list<xcb_keysym_t> keysyms, quint16 fallback) const
    {
        xcb_get_modifier_mapping_reply_t *reply =
            xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
        if (!reply)
            return fallback;
        quint16 found = 0;
        const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply);
        const int perModifier = reply->keycodes_per_modifier;
        for (xcb_keysym_t keysym : keysyms) {
            xcb_keycode_t *wanted = xcb_key_symbols_get_keycode(symbols, keysym);
            for (int modifier = 0; modifier < 8 && !found && wanted; ++modifier) {
                for (int i = 0; i < perModifier && !found; ++i) {
                    const xcb_keycode_t code = codes[modifier * perModifier + i];
                    for (const xcb_keycode_t *w = wanted; code != 0 && *w != XCB_NO_SYMBOL; ++w) {
                        if (*w == code)
                            found = quint16(1U << modifier);
                    }
                }
            }
            std::free(wanted);
            if (found)
                break;
        }
        std::free(reply);
        return found ? found : fallback;
    }

    quint16 relevantMask() const
    {
        return quint16(XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | alt | super);
    }
};

GlobalHotKeys &GlobalHotKeys::shared()
{
    static GlobalHotKeys *keys = new GlobalHotKeys;
    return *keys;
}

GlobalHotKeys::GlobalHotKeys()
{
    auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
    auto *x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    auto display = std::make_unique<Display>();
    display->connection = connection;
    display->root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    display->symbols = xcb_key_symbols_alloc(connection);
    if (!display->symbols)
        return;
    display->alt = display->modifierOf({ XK_Alt_L, XK_Alt_R, XK_Meta_L }, XCB_MOD_MASK_1);
    display->super = display->modifierOf({ XK_Super_L, XK_Super_R }, XCB_MOD_MASK_4);
    display->numLock = display->modifierOf({ XK_Num_Lock }, XCB_MOD_MASK_2);
    m_display = std::move(display);
    app->installNativeEventFilter(this);
}

GlobalHotKeys::~GlobalHotKeys()
{
    if (!m_display)
        return;
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
    while (!m_grabs.empty())
        unregisterHotKey(m_grabs.begin()->first);
}

bool GlobalHotKeys::isAvailable() const
{
    return m_display != nullptr;
}

QString GlobalHotKeys::label(quint32 keyCode, quint32 modifiers)
{
    QStringList keys;
    for (const ModifierName &modifier : kModifierNames) {
        if (modifiers & modifier.bit)
            keys.append(QString::fromLatin1(modifier.name));
    }
    for (const KeySymOf &entry : kKeySyms) {
        if (entry.keyCode == keyCode)
            keys.append(QString::fromLatin1(entry.name));
    }
    return keys.join(u'+');
}

int GlobalHotKeys::registerHotKey(quint32 keyCode, quint32 modifiers, HotKeyID id, Ref *ref)
{
    *ref = 0;
    if (!m_display) {
        logNotAvailableOnce();
        return kNotAvailable;
    }
    xcb_keycode_t keycode = 0;
    for (const KeySymOf &entry : kKeySyms) {
        if (entry.keyCode != keyCode)
            continue;
        if (xcb_keycode_t *codes = xcb_key_symbols_get_keycode(m_display->symbols, entry.keysym)) {
            keycode = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
            std::free(codes);
        }
    }
    if (keycode == 0)
        return kNotAvailable;

    quint16 mods = 0;
    if (modifiers & kCommand)
        mods |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kShift)
        mods |= XCB_MOD_MASK_SHIFT;
    if (modifiers & kOption)
        mods |= m_display->alt;
    if (modifiers & kControl)
        mods |= m_display->super;

    // The same combination whatever the state of Caps Lock and NumLock.
    const quint16 locks[] = {
        0, XCB_MOD_MASK_LOCK, m_display->numLock, quint16(XCB_MOD_MASK_LOCK | m_display->numLock)
    };
    xcb_connection_t *c = m_display->connection;
    int status = kNoErr;
    int grabbed = 0;
    for (quint16 lock : locks) {
        // Reported to the root window even while one of our own windows has the focus.
        const xcb_void_cookie_t cookie = xcb_grab_key_checked(
            c, 0, m_display->root, quint16(mods | lock), keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t *error = xcb_request_check(c, cookie)) {
            status = error->error_code;
            std::free(error);
            break;
        }
        ++grabbed;
    }
    if (status != kNoErr) {
        for (int i = 0; i < grabbed; ++i)
            xcb_ungrab_key(c, keycode, m_display->root, quint16(mods | locks[i]));
        xcb_flush(c);
        return status;
    }
    *ref = m_nextRef++;
    m_grabs[*ref] = Grab { keycode, mods, id };
    return kNoErr;
}

void GlobalHotKeys::unregisterHotKey(Ref ref)
{
    const auto found = m_grabs.find(ref);
    if (found == m_grabs.end() || !m_display)
        return;
    const Grab grab = found->second;
    m_grabs.erase(found);
    const quint16 numLock = m_display->numLock;
    for (quint16 lock : { quint16(0), quint16(XCB_MOD_MASK_LOCK), numLock, quint16(XCB_MOD_MASK_LOCK | numLock) })
        xcb_ungrab_key(
            m_display->connection, xcb_keycode_t(grab.keycode), m_display->root, quint16(grab.modifiers | lock));
    xcb_flush(m_display->connection);
}

GlobalHotKeys::Ref GlobalHotKeys::installHandler(QObject *owner, Handler handler)
{
    const Ref ref = m_nextRef++;
    m_handlers.emplace_back(ref, [owner = QPointer(owner), handler = std::move(handler)](const HotKeyID &id) {
        return owner ? handler(id) : kEventNotHandled;
    });
    return ref;
}

void GlobalHotKeys::removeHandler(Ref ref)
{
    std::erase_if(m_handlers, [ref](const auto &entry) { return entry.first == ref; });
}

int GlobalHotKeys::repeatsIgnored() const
{
    return m_repeatsIgnored;
}

void GlobalHotKeys::dispatch(const HotKeyID &id)
{
    // A copy: a handler may install or remove handlers.
    const auto handlers = m_handlers;
    for (const auto &[ref, handler] : handlers) {
        if (handler(id) != kEventNotHandled)
            return;
    }
}

bool GlobalHotKeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (!m_display || eventType != "xcb_generic_event_t")
        return false;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    const quint16 state = key->state & m_display->relevantMask();
    const Grab *grab = nullptr;
    for (const auto &[ref, candidate] : m_grabs) {
        if (candidate.keycode == key->detail && candidate.modifiers == state)
            grab = &candidate;
    }
    if (type == XCB_KEY_RELEASE) {
        m_down.erase(key->detail);
        m_releasedAt[key->detail] = key->time;
        return grab != nullptr;
    }
    if (!grab)
        return false;
    const auto released = m_releasedAt.find(key->detail);
    if (m_down.count(key->detail) || (released != m_releasedAt.end() && released->second == key->time)) {
        m_down[key->detail] = true;
        ++m_repeatsIgnored;
        return true;
    }
    m_down[key->detail] = true;
    dispatch(grab->id);
    return true;
}
