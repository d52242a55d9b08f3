/*
 * Guards one optional note with a mutex; value() returns a copy made under the lock, so readers
 * keep no reference into it.
 */
#include "Assistant/AssistantDebug.h"

AssistantDebug &AssistantDebug::shared()
{
    static AssistantDebug instance;
    return instance;
}

std::optional<QString> AssistantDebug::value() const
{
    const std::lock_guard guard(m_lock);
    return m_value;
}

void AssistantDebug::setValue(const std::optional<QString> &note)
{
    const std::lock_guard guard(m_lock);
    m_value = note;
}
