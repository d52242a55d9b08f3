#pragma once

#include <optional>

#include <QObject>

// Whether the default network path is usable ("satisfied"), from the system's network
// information backend. Without a backend the path counts as satisfied, so nothing that
// waits for the network waits forever. Main thread.
class NetworkPath final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NetworkPath)

public:
    static NetworkPath &shared();

    bool isSatisfied() const;

    // Test builds only: the path as a test says it is, until cleared with none; every call
    // reports an update.
    void setSatisfiedForTesting(std::optional<bool> satisfied);

Q_SIGNALS:
    // Each change the backend reports (and each test update), with the new state.
    void pathUpdated(bool satisfied);

private:
    NetworkPath();
    bool systemSatisfied() const;

    std::optional<bool> m_override;
};
