/*
 * Ties one system-wide key combination to a replaceable callback. Construction only reads the
 * settings; installHandler() supplies the receiver of presses and reregister() claims the current
 * combination, and a press needs both to reach the callback. The handler stays in place while
 * registrations come and go, so changing the preset or the switch only replaces the registration.
 */
#include "Junk/GlobalHotKey.h"

#include "Junk/JunkSettings.h"
#include "Platform/SystemLog.h"
#include "Platform/UserDefaults.h"

using namespace Qt::StringLiterals;

namespace
{

using Keys = GlobalHotKeys;

} // namespace

const QList<GlobalHotKey::Preset> &GlobalHotKey::presets()
{
    static const QList<Preset> table = {
        Preset::of(0, Keys::kKeySpace, Keys::kControl),
        Preset::of(1, Keys::kKeySpace, Keys::kOption),
        Preset::of(2, Keys::kKeySpace, Keys::kCommand | Keys::kOption),
        Preset::of(3, Keys::kKeyA, Keys::kControl | Keys::kOption),
        Preset::of(4, Keys::kKeyA, Keys::kCommand | Keys::kOption),
    };
    return table;
}

GlobalHotKey &GlobalHotKey::shared()
{
    // Never deleted, so the destructor does not run for this instance.
    static GlobalHotKey *instance = new GlobalHotKey;
    return *instance;
}

GlobalHotKey::GlobalHotKey(GlobalHotKeys &keys, QObject *parent)
    : QObject(parent)
    , m_keys(keys)
    , m_presetID(int(JunkSettings::integerValue(QString::fromLatin1(kPresetKey)).value_or(0)))
    , m_enabled(JunkSettings::boolValue(QString::fromLatin1(kEnabledKey), true))
{
}

GlobalHotKey::~GlobalHotKey()
{
    m_keys.unregisterHotKey(m_hotKeyRef);
    m_keys.removeHandler(m_handlerRef);
}

int GlobalHotKey::presetID() const
{
    return m_presetID;
}

void GlobalHotKey::setPresetID(int id)
{
    if (id == m_presetID)
        return;
    m_presetID = id;
    Q_EMIT presetIDChanged(id);
}

GlobalHotKey::Preset GlobalHotKey::currentPreset() const
{
    for (const Preset &preset : presets()) {
        if (preset.id == m_presetID)
            return preset;
    }
    // An unknown stored id, such as 7, uses row 0 here while presetID() still answers 7.
    return presets().first();
}

bool GlobalHotKey::enabled() const
{
    return m_enabled;
}

void GlobalHotKey::setEnabled(bool enabled)
{
    const bool changed = enabled != m_enabled;
    m_enabled = enabled;
    // The write and the reregistration happen even for an unchanged value; only the signal depends
    // on a change.
    UserDefaults::shared().setValue(QString::fromLatin1(kEnabledKey), enabled);
    if (changed)
        Q_EMIT enabledChanged(enabled);
    reregister();
}

void GlobalHotKey::setTrigger(std::function<void()> trigger)
{
    m_trigger = std::move(trigger);
}

bool GlobalHotKey::hasTrigger() const
{
    return bool(m_trigger);
}

bool GlobalHotKey::hasHandler() const
{
    return m_handlerRef != 0;
}

void GlobalHotKey::installHandler()
{
    if (m_handlerRef)
        return;
    m_handlerRef = m_keys.installHandler(this, [this](const GlobalHotKeys::HotKeyID &id) { return handle(id); });
}

int GlobalHotKey::handle(const GlobalHotKeys::HotKeyID &id)
{
    // Answering "not handled" here comes before anything is queued, so a foreign press never runs
    // the trigger.
    if (id.signature != kSignature)
        return GlobalHotKeys::kEventNotHandled;
    // Never inside the key event's dispatch.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Tested on delivery, not at the press: a trigger replaced in between is the one that
            // runs. Qt drops the queued call if this object is destroyed first.
            if (m_trigger)
                m_trigger();
        },
        Qt::QueuedConnection);
    return GlobalHotKeys::kNoErr;
}

void GlobalHotKey::reregister()
{
    // The old registration goes first, since its reference is about to be overwritten. Zeroing it
    // makes isRegistered() false when the switch is off.
    if (m_hotKeyRef) {
        m_keys.unregisterHotKey(m_hotKeyRef);
        m_hotKeyRef = 0;
    }
    if (m_enabled) {
        const Preset preset = currentPreset();
        // A refusal is only logged, and reregistered() follows either way, so listeners must ask
        // isRegistered() for the outcome.
        const int status = m_keys.registerHotKey(preset.keyCode, preset.modifiers, { kSignature, kID }, &m_hotKeyRef);
        if (status != GlobalHotKeys::kNoErr)
            SystemLog::write(u"GlobalHotKey: RegisterEventHotKey failed (%1) for %2"_s.arg(status).arg(preset.label));
    }
    Q_EMIT reregistered();
}

bool GlobalHotKey::isRegistered() const
{
    return m_hotKeyRef != 0;
}
