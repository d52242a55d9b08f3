#pragma once

#include <optional>
#include <variant>

#include <QFuture>
#include <QString>

#include "Platform/Result.h"

// Why the switch-off command failed; errorDescription() is the complete sentence shown.
class SpotlightError
{
public:
    enum class Kind {
        ScriptFailed, // the command ran and failed, or the administrator refused it
        ScriptUnavailable, // no administrator backend or no mdutil to run
        Cancelled, // the user dismissed the administrator prompt
    };

    static SpotlightError scriptFailed(int code, const QString &message);
    static SpotlightError scriptUnavailable();
    static SpotlightError cancelled();

    Kind kind() const
    {
        return m_kind;
    }
    int code() const
    {
        return m_code;
    }
    const QString &message() const
    {
        return m_message;
    }
    QString errorDescription() const;

    friend bool operator==(const SpotlightError &, const SpotlightError &) = default;

private:
    SpotlightError(Kind kind, int code, QString message);

    Kind m_kind;
    int m_code = 0;
    QString m_message;
};

// The path check's refusal: a plain error of the helper's domain, not a SpotlightError.
struct SpotlightPathError {
    static constexpr const char *kDomain = "SpotlightHelper";
    static constexpr int kCode = -1;
    QString errorDescription() const;
    friend bool operator==(const SpotlightPathError &, const SpotlightPathError &) = default;
};

using SpotlightFailure = std::variant<SpotlightPathError, SpotlightError>;

QString errorDescription(const SpotlightFailure &failure);

namespace SpotlightHelper
{

// Turns search indexing off for the volume at `path` with administrator rights: one
// `mdutil -i off <path>` through the privileged session, on a pool thread. A path holding
// any character that could leave or expand inside a quoted shell word fails at once, and
// then nothing runs and no prompt shows. Call on the main thread; continue on it with
// `thenWhileAlive(future, context, ...)`: the work ends on a pool thread.
QFuture<Result<void, SpotlightFailure>> disableSpotlight(const QString &path);

// Whether search indexing is on for the volume that holds `path`, as `mdutil -s <path>` run
// as this user says; none when it cannot tell. Blocks: never on the main thread.
std::optional<bool> indexingEnabled(const QString &path);

} // namespace SpotlightHelper
