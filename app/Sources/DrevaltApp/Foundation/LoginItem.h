#pragma once

#include <optional>

#include <QObject>
#include <QString>

#include "Platform/AutostartEntry.h"

// Whether the application starts when the user logs in. Nothing is stored by the
// application itself: the autostart entry is the registration, and the session's own
// settings edit the same file. Main thread only.
class LoginItem final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LoginItem)

public:
    static LoginItem &shared();

    // Reads the registration at once, from the autostart entry at `path`.
    explicit LoginItem(QObject *parent = nullptr, const QString &path = AutostartEntry::defaultPath());
    ~LoginItem() override;

    // Published.
    bool isEnabled() const;
    // The reason the last change failed; empty after a successful one.
    const std::optional<QString> &lastError() const;

    // Registers (true) or unregisters (false), then reads the registration again.
    void setEnabled(bool enabled);
    // Reads the registration again, for a change made elsewhere (the session's settings).
    void refresh();

    // The program and arguments the entry starts: the bundle's executable.
    static QStringList launchCommand();

Q_SIGNALS:
    void isEnabledChanged();
    void lastErrorChanged();

private:
    void setIsEnabled(bool enabled);
    void setLastError(std::optional<QString> error);

    AutostartEntry m_entry;
    bool m_isEnabled = false;
    std::optional<QString> m_lastError;
};
