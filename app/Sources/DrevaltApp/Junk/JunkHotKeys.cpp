#include "Junk/JunkHotKeys.h"

#include <QPointer>

#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

using Keys = GlobalHotKeys;

constexpr quint32 kControlShift = Keys::kControl | Keys::kShift;
constexpr quint32 kOptionShift = Keys::kOption | Keys::kShift;
constexpr quint32 kCommandShift = Keys::kCommand | Keys::kShift;

} // namespace

const QList<JunkHotKeys::Preset> &JunkHotKeys::presets()
{
    static const QList<Preset> table = {
        { 0, u"⌃⇧ J"_s, Keys::kKeyJ, kControlShift },
        { 1, u"⌥⇧ J"_s, Keys::kKeyJ, kOptionShift },
        { 2, u"⌘⇧ J"_s, Keys::kKeyJ, kCommandShift },
        { 3, u"⌥⇧ C"_s, Keys::kKeyC, kOptionShift },
        { 4, u"⌃⇧ C"_s, Keys::kKeyC, kControlShift },
        { 5, u"⌃ C"_s, Keys::kKeyC, Keys::kControl },
        { 6, u"⌥ Space"_s, Keys::kKeySpace, Keys::kOption },
        { 7, u"⌃ Space"_s, Keys::kKeySpace, Keys::kControl },
        { 8, u"⌥⇧ N"_s, Keys::kKeyN, kOptionShift },
        { 9, u"⌃⇧ N"_s, Keys::kKeyN, kControlShift },
        { 10, u"⌘⇧ N"_s, Keys::kKeyN, kCommandShift },
        { 11, u"⌃⇧ D"_s, Keys::kKeyD, kControlShift },
        { 12, u"⌥⇧ D"_s, Keys::kKeyD, kOptionShift },
        { 13, u"⌘⇧ D"_s, Keys::kKeyD, kCommandShift },
    };
    return table;
}

std::size_t JunkHotKeys::indexOf(Action action)
{
    return std::size_t(action) - 1;
}

QString JunkHotKeys::presetKey(Action action)
{
    static const QString keys[] = {
        u"JunkOpenHotKeyPreset"_s,
        u"JunkCaptureHotKeyPreset"_s,
        u"JunkNewNoteHotKeyPreset"_s,
        u"JunkTogglePosHotKeyPreset"_s,
    };
    return keys[indexOf(action)];
}

QString JunkHotKeys::enabledKey(Action action)
{
    static const QString keys[] = {
        u"JunkOpenHotKeyEnabled"_s,
        u"JunkCaptureHotKeyEnabled"_s,
        u"JunkNewNoteHotKeyEnabled"_s,
        u"JunkTogglePosHotKeyEnabled"_s,
    };
    return keys[indexOf(action)];
}

int JunkHotKeys::defaultPresetID(Action action)
{
    static constexpr int ids[] = { 0, 4, 9, 11 };
    return ids[indexOf(action)];
}

JunkHotKeys &JunkHotKeys::shared()
{
    static JunkHotKeys *instance = new JunkHotKeys;
    return *instance;
}

JunkHotKeys::JunkHotKeys(GlobalHotKeys &keys, QObject *parent)
    : QObject(parent)
    , m_keys(keys)
{
    const UserDefaults &defaults = UserDefaults::shared();
    for (Action action : kActions) {
        Slot &s = slot(action);
        const QVariant id = defaults.value(presetKey(action));
        s.presetID = id.typeId() == QMetaType::LongLong || id.typeId() == QMetaType::Int ? int(id.toLongLong())
                                                                                         : defaultPresetID(action);
        const QVariant on = defaults.value(enabledKey(action));
        s.enabled = on.typeId() == QMetaType::Bool ? on.toBool() : true;
    }
}

JunkHotKeys::~JunkHotKeys()
{
    unregisterAll();
    m_keys.removeHandler(m_handlerRef);
}

JunkHotKeys::Slot &JunkHotKeys::slot(Action action)
{
    return m_slots[indexOf(action)];
}

const JunkHotKeys::Slot &JunkHotKeys::slot(Action action) const
{
    return m_slots[indexOf(action)];
}

int JunkHotKeys::presetID(Action action) const
{
    return slot(action).presetID;
}

void JunkHotKeys::setPresetID(Action action, int id)
{
    if (slot(action).presetID == id)
        return;
    slot(action).presetID = id;
    Q_EMIT presetIDChanged(action, id);
}

JunkHotKeys::Preset JunkHotKeys::preset(Action action) const
{
    const int id = slot(action).presetID;
    for (const Preset &row : presets()) {
        if (row.id == id)
            return row;
    }
    return presets().at(defaultPresetID(action));
}

JunkHotKeys::Preset JunkHotKeys::openPreset() const
{
    return preset(Action::Open);
}

JunkHotKeys::Preset JunkHotKeys::capturePreset() const
{
    return preset(Action::Capture);
}

JunkHotKeys::Preset JunkHotKeys::newNotePreset() const
{
    return preset(Action::NewNote);
}

JunkHotKeys::Preset JunkHotKeys::togglePreset() const
{
    return preset(Action::TogglePosition);
}

bool JunkHotKeys::enabled(Action action) const
{
    return slot(action).enabled;
}

void JunkHotKeys::setEnabled(Action action, bool enabled)
{
    const bool changed = slot(action).enabled != enabled;
    slot(action).enabled = enabled;
    UserDefaults &defaults = UserDefaults::shared();
    for (Action each : kActions)
        defaults.setValue(enabledKey(each), slot(each).enabled);
    if (changed)
        Q_EMIT enabledChanged(action, enabled);
    registerAll();
}

void JunkHotKeys::setAction(Action action, std::function<void()> run)
{
    slot(action).run = std::move(run);
}

bool JunkHotKeys::hasHandler() const
{
    return m_handlerRef != 0;
}

void JunkHotKeys::installHandler()
{
    if (m_handlerRef)
        return;
    m_handlerRef = m_keys.installHandler([self = QPointer(this)](const GlobalHotKeys::HotKeyID &id) {
        return self ? self->handle(id) : GlobalHotKeys::kEventNotHandled;
    });
}

int JunkHotKeys::handle(const GlobalHotKeys::HotKeyID &id)
{
    if (id.signature != kSignature)
        return GlobalHotKeys::kEventNotHandled;
    Action action = Action::TogglePosition;
    if (id.id >= 1 && id.id <= 3)
        action = Action(id.id);
    // Never inside the key event's dispatch.
    QMetaObject::invokeMethod(
        this,
        [this, action] {
            if (const std::function<void()> &run = slot(action).run)
                run();
        },
        Qt::QueuedConnection);
    return GlobalHotKeys::kNoErr;
}

void JunkHotKeys::registerAll()
{
    unregisterAll();
    for (Action action : kActions) {
        Slot &s = slot(action);
        if (!s.enabled)
            continue;
        const Preset row = preset(action);
        const int status
            = m_keys.registerHotKey(row.keyCode, row.modifiers, { kSignature, quint32(action) }, &s.ref);
        if (status != GlobalHotKeys::kNoErr) {
            SystemLog::write(u"JunkHotKeys: RegisterEventHotKey failed (%1) for %2 id=%3"_s.arg(status)
                                 .arg(row.label)
                                 .arg(int(action)));
        }
    }
}

void JunkHotKeys::unregisterAll()
{
    for (Slot &s : m_slots) {
        if (s.ref) {
            m_keys.unregisterHotKey(s.ref);
            s.ref = 0;
        }
    }
}

bool JunkHotKeys::isRegistered(Action action) const
{
    return slot(action).ref != 0;
}

QSet<HotKeyCombo> JunkHotKeys::activeCombos() const
{
    QSet<HotKeyCombo> combos;
    for (Action action : kActions) {
        if (slot(action).enabled)
            combos.insert(preset(action).combo());
    }
    return combos;
}
