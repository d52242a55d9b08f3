/*
 * Keeps two persistent switches in memory and announces their changes. Both are read from the
 * defaults once, at construction, and the getters answer from the members afterwards. Both setters
 * go through store(), whose result decides whether a signal follows.
 */
#include "Junk/ClipboardCapture.h"

#include "Platform/UserDefaults.h"

namespace
{

bool storedBool(const UserDefaults &defaults, const char *key)
{
    const QVariant stored = defaults.value(QString::fromLatin1(key));
    // The type is checked, not converted: a stored integer 0 or string "false" still gives true.
    return stored.typeId() == QMetaType::Bool ? stored.toBool() : true;
}

} // namespace

ClipboardCapture &ClipboardCapture::shared()
{
    static ClipboardCapture *instance = new ClipboardCapture(UserDefaults::shared());
    return *instance;
}

ClipboardCapture::ClipboardCapture(UserDefaults &defaults, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_enabled(storedBool(defaults, kEnabledKey))
    , m_shareEnabled(storedBool(defaults, kShareEnabledKey))
{
}

bool ClipboardCapture::enabled() const
{
    return m_enabled;
}

void ClipboardCapture::setEnabled(bool enabled)
{
    if (store(m_enabled, enabled, kEnabledKey))
        Q_EMIT enabledChanged(enabled);
}

bool ClipboardCapture::shareEnabled() const
{
    return m_shareEnabled;
}

void ClipboardCapture::setShareEnabled(bool enabled)
{
    if (store(m_shareEnabled, enabled, kShareEnabledKey))
        Q_EMIT shareEnabledChanged(enabled);
}

bool ClipboardCapture::store(bool &field, bool value, const char *key)
{
    // Setting true over a default that was never stored therefore writes nothing.
    if (value == field)
        return false;
    field = value;
    m_defaults.setValue(QString::fromLatin1(key), value);
    return true;
}
