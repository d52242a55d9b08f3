#pragma once

#include <functional>

#include <QList>
#include <QObject>

#include "Junk/HotKeyCombo.h"
#include "Platform/GlobalHotKeys.h"

// The system-wide shortcut that opens the Apps window (signature VLAP, id 1), chosen from a
// fixed table. AppsHotKeyPreset and AppsHotKeyEnabled are read once, at creation. Main thread
// only.
class GlobalHotKey final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GlobalHotKey)

public:
    using Preset = HotKeyPreset;

    static constexpr auto kPresetKey = "AppsHotKeyPreset";
    static constexpr auto kEnabledKey = "AppsHotKeyEnabled";
    static constexpr quint32 kSignature = GlobalHotKeys::fourCharCode("VLAP");
    static constexpr quint32 kID = 1;

    // The Apps table, in picker order.
    static const QList<Preset> &presets();

    static GlobalHotKey &shared();

    explicit GlobalHotKey(GlobalHotKeys &keys = GlobalHotKeys::shared(), QObject *parent = nullptr);
    // Gives up the registration and the handler.
    ~GlobalHotKey() override;

    int presetID() const;
    // Only the property: the picker stores the key and calls reregister().
    void setPresetID(int id);
    // The row of presetID, else row 0.
    Preset currentPreset() const;
    bool enabled() const;
    // Stores AppsHotKeyEnabled, then reregister().
    void setEnabled(bool enabled);

    // The Apps action (onTrigger), run on the main thread after the press.
    void setTrigger(std::function<void()> trigger);
    bool hasTrigger() const;
    // The press handler, installed once.
    bool hasHandler() const;
    void installHandler();
    // Gives up the registration and, when enabled, registers the current preset.
    void reregister();
    bool isRegistered() const;

    // The handler's answer to one press: not ours (VLAP) passes it on.
    int handle(const GlobalHotKeys::HotKeyID &id);

Q_SIGNALS:
    void presetIDChanged(int id);
    void enabledChanged(bool enabled);
    // After each reregister().
    void reregistered();

private:
    GlobalHotKeys &m_keys;
    int m_presetID = 0;
    bool m_enabled = true;
    std::function<void()> m_trigger;
    GlobalHotKeys::Ref m_hotKeyRef = 0;
    GlobalHotKeys::Ref m_handlerRef = 0;
};
