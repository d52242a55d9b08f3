#pragma once

#include <deque>

#include <QStringList>

#include "Drives/DriveSelectorModel.h"

// A script whose calls wait until the test answers them, in any order.
class HeldScript
{
public:
    struct Call {
        QStringList args;
        ProcessCompletion done;
    };

    DriveSelectorModel::ScriptCall call()
    {
        return [this](const QStringList &args, QObject *, ProcessCompletion done) {
            m_calls.push_back({ args, std::move(done) });
        };
    }
    std::size_t pending() const
    {
        return m_calls.size();
    }
    QStringList args(std::size_t i) const
    {
        return m_calls.at(i).args;
    }
    // Answers call i (0 = the oldest still waiting) and forgets it.
    void answer(std::size_t i, int status, const QString &output)
    {
        Call call = std::move(m_calls.at(i));
        m_calls.erase(m_calls.begin() + std::ptrdiff_t(i));
        call.done(ProcessResult { status, output });
    }
    // Answers the oldest call whose first argument is `command`; false when none waits.
    bool answer(const QString &command, int status, const QString &output)
    {
        for (std::size_t i = 0; i < m_calls.size(); ++i) {
            if (m_calls[i].args.value(0) == command) {
                answer(i, status, output);
                return true;
            }
        }
        return false;
    }

private:
    std::deque<Call> m_calls;
};
