#include "Junk/JunkHotKeys.h"

#include "Junk/JunkSettings.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

using Keys = GlobalHotKeys;

constexpr quint32 kControlShift = Keys::kControl | Keys::kShift;
constexpr quint32 kOptionShift = Keys::kOption | Keys::kShift;
constexpr quint32 kCommandShift = Keys::kCommand | Keys::kShift;

// Per action, in registration order.
struct ActionSettings {
    const char *presetKey;
    const char *enabledKey;
    int defaultPresetID;
};
constexpr ActionSettings kSettings[] = {
    { "JunkOpenHotKeyPreset", "JunkOpenHotKeyEnabled", 0 },
    { "JunkCaptureHotKeyPreset", "JunkCaptureHotKeyEnabled", 4 },
    { "JunkNewNoteHotKeyPreset", "JunkNewNoteHotKeyEnabled", 9 },
    { "JunkTogglePosHotKeyPreset", "JunkTogglePosHotKeyEnabled", 11 },
};

} // namespace

const QList<JunkHotKeys::Preset> &JunkHotKeys::presets()
{
    static const QList<Preset> table = {
        Preset::of(0, Keys::kKeyJ, kControlShift),
        Preset::of(1, Keys::kKeyJ, kOptionShift),
        Preset::of(2, Keys::kKeyJ, kCommandShift),
        Preset::of(3, Keys::kKeyC, kOptionShift),
        Preset::of(4, Keys::kKeyC, kControlShift),
        Preset::of(5, Keys::kKeyC, Keys::kControl),
        Preset::of(6, Keys::kKeySpace, Keys::kOption),
        Preset::of(7, Keys::kKeySpace, Keys::kControl),
        Preset::of(8, Keys::kKeyN, kOptionShift),
        Preset::of(9, Keys::kKeyN, kControlShift),
        Preset::of(10, Keys::kKeyN, kCommandShift),
        Preset::of(11, Keys::kKeyD, kControlShift),
        Preset::of(12, Keys::kKeyD, kOptionShift),
        Preset::of(13, Keys::kKeyD, kCommandShift),
    };
    return table;
}

std::size_t JunkHotKeys::indexOf(Action action)
{
    return std::size_t(action) - 1;
}

QString JunkHotKeys::presetKey(Action action)
{
    return QString::fromLatin1(kSettings[indexOf(action)].presetKey);
}

QString JunkHotKeys::enabledKey(Action action)
{
    return QString::fromLatin1(kSettings[indexOf(action)].enabledKey);
}

int JunkHotKeys::defaultPresetID(Action action)
{
    return kSettings[indexOf(action)].defaultPresetID;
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
    for (Action action : kActions) {
        Slot &s = slot(action);
        s.presetID = int(JunkSettings::integerValue(presetKey(action)).value_or(defaultPresetID(action)));
        s.enabled = JunkSettings::boolValue(enabledKey(action), true);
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
    m_handlerRef = m_keys.installHandler(this, [this](const GlobalHotKeys::HotKeyID &id) { return handle(id); });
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
        const int status = m_keys.registerHotKey(row.keyCode, row.modifiers, { kSignature, quint32(action) }, &s.ref);
        if (status != GlobalHotKeys::kNoErr) {
            SystemLog::write(
                u"JunkHotKeys: RegisterEventHotKey failed (%1) for %2 id=%3"_s.arg(status).arg(row.label).arg(
                    int(action)));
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
