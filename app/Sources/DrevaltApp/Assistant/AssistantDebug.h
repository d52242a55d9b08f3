#pragma once

#include <mutex>
#include <optional>

#include <QString>

// The last diagnostic note of the grounded answer: why the model gave no usable answer.
// Absent at first and after a usable answer. Any thread may read or write it.
class AssistantDebug final
{
public:
    static AssistantDebug &shared();

    std::optional<QString> value() const;
    void setValue(const std::optional<QString> &note);

private:
    AssistantDebug() = default;

    mutable std::mutex m_lock;
    std::optional<QString> m_value;
};
