#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <QAbstractNativeEventFilter>
#include <QPointer>
#include <QString>
#include <QtGlobal>

// System-wide key combinations in the shape the hot-key registrations expect: a key code and
// modifier mask of the Mac keyboard, a four-character signature and an id per registration,
// and handlers that see each press in install order. On X11 each registration is a key grab
// on the root window, with and without Lock and NumLock; a held key fires once. Elsewhere
// (Wayland, no display) nothing is grabbed and every registration answers kNotAvailable.
// Main thread only.
class GlobalHotKeys final : public QAbstractNativeEventFilter
{
public:
    // Registration statuses: success, not available here; otherwise the X error code
    // (kBadAccess when another program holds the combination).
    static constexpr int kNoErr = 0;
    static constexpr int kNotAvailable = -1;
    static constexpr int kBadAccess = 10;
    // What a handler answers to pass a press on to the next handler.
    static constexpr int kEventNotHandled = -9874;

    // Modifier bits of the mask; under the toolkit's mapping command is Ctrl, control is
    // Super, option is Alt.
    static constexpr quint32 kCommand = 0x0100;
    static constexpr quint32 kShift = 0x0200;
    static constexpr quint32 kOption = 0x0800;
    static constexpr quint32 kControl = 0x1000;
    // Key codes (keyboard positions) the presets and the texts name: A D C V J N Space.
    static constexpr quint32 kKeyA = 0;
    static constexpr quint32 kKeyD = 2;
    static constexpr quint32 kKeyC = 8;
    static constexpr quint32 kKeyV = 9;
    static constexpr quint32 kKeyJ = 38;
    static constexpr quint32 kKeyN = 45;
    static constexpr quint32 kKeySpace = 49;

    struct HotKeyID {
        quint32 signature = 0;
        quint32 id = 0;
    };
    using Handler = std::function<int(const HotKeyID &)>;
    // A registration or handler; 0 is none.
    using Ref = quint64;

    static constexpr quint32 fourCharCode(const char (&code)[5])
    {
        return quint32(quint8(code[0])) << 24 | quint32(quint8(code[1])) << 16 | quint32(quint8(code[2])) << 8
            | quint32(quint8(code[3]));
    }

    // The keys that press the combination here, as the desktop writes them ("Super+Shift+J",
    // "Ctrl+C"): what the Mac's symbols would name is not what works on this keyboard.
    static QString label(quint32 keyCode, quint32 modifiers);

    // Created on first use, on the application's display connection.
    static GlobalHotKeys &shared();

    GlobalHotKeys();
    ~GlobalHotKeys() override;
    GlobalHotKeys(const GlobalHotKeys &) = delete;
    GlobalHotKeys &operator=(const GlobalHotKeys &) = delete;

    bool isAvailable() const;
    // kNoErr and the registration in `ref`, else the failing status and `ref` 0. A key code
    // outside the table above is refused with kNotAvailable.
    int registerHotKey(quint32 keyCode, quint32 modifiers, HotKeyID id, Ref *ref);
    void unregisterHotKey(Ref ref);
    // Held while `owner` lives; once it is gone the handler passes every press on.
    Ref installHandler(QObject *owner, Handler handler);
    void removeHandler(Ref ref);

    // Presses of a key still held down (auto-repeat) that fired nothing.
    int repeatsIgnored() const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    struct Display;
    struct Grab {
        quint32 keycode = 0;
        quint32 modifiers = 0;
        HotKeyID id;
    };

    void dispatch(const HotKeyID &id);

    std::unique_ptr<Display> m_display;
    std::map<Ref, Grab> m_grabs;
    std::vector<std::pair<Ref, Handler>> m_handlers;
    Ref m_nextRef = 1;
    // Keys down now, and the time each was last released (a release and a press at the
    // same moment are auto-repeat where the server does not hide it).
    std::map<quint32, bool> m_down;
    std::map<quint32, quint32> m_releasedAt;
    int m_repeatsIgnored = 0;
};
