#pragma once

#include <QObject>

class UserDefaults;

// The two user switches of clipboard work: capture into Zozi Zore (ClipboardCaptureEnabled)
// and share with paired devices (ClipboardShareEnabled); each true unless a Bool false is
// stored. Main thread only.
class ClipboardCapture final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ClipboardCapture)

public:
    static constexpr auto kEnabledKey = "ClipboardCaptureEnabled";
    static constexpr auto kShareEnabledKey = "ClipboardShareEnabled";

    // Created on first use over the shared defaults.
    static ClipboardCapture &shared();

    explicit ClipboardCapture(UserDefaults &defaults, QObject *parent = nullptr);

    bool enabled() const;
    // A new value is stored, then enabledChanged; the value it has already changes nothing.
    void setEnabled(bool enabled);
    bool shareEnabled() const;
    void setShareEnabled(bool enabled);

Q_SIGNALS:
    // After the write, so whoever reacts (the gate, the bridge's watch) reads the new value.
    void enabledChanged(bool enabled);
    void shareEnabledChanged(bool enabled);

private:
    // A new value is kept and written; false when it is the value already held.
    bool store(bool &field, bool value, const char *key);

    UserDefaults &m_defaults;
    bool m_enabled = true;
    bool m_shareEnabled = true;
};
