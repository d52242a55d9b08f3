#pragma once

#include <array>
#include <functional>

#include <QList>
#include <QObject>
#include <QSet>

#include "Junk/HotKeyCombo.h"
#include "Platform/GlobalHotKeys.h"

// The four Zozi Zore shortcuts (signature VLJK, ids 1 to 4), each chosen from one shared
// table and each switchable off. Their settings are read once, at creation. Main thread only.
class JunkHotKeys final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JunkHotKeys)

public:
    using Preset = HotKeyPreset;
    // In registration order; the value is the registration id.
    enum class Action { Open = 1, Capture = 2, NewNote = 3, TogglePosition = 4 };
    static constexpr std::array<Action, 4> kActions = {
        Action::Open, Action::Capture, Action::NewNote, Action::TogglePosition
    };

    static constexpr quint32 kSignature = GlobalHotKeys::fourCharCode("VLJK");

    // The Junk table, in picker order.
    static const QList<Preset> &presets();
    // JunkOpenHotKeyPreset… and JunkOpenHotKeyEnabled…
    static QString presetKey(Action action);
    static QString enabledKey(Action action);
    // The row an action takes when its stored id matches none: 0, 4, 9, 11.
    static int defaultPresetID(Action action);

    static JunkHotKeys &shared();

    explicit JunkHotKeys(GlobalHotKeys &keys = GlobalHotKeys::shared(), QObject *parent = nullptr);
    // Gives up the registrations and the handler.
    ~JunkHotKeys() override;

    int presetID(Action action) const;
    // Only the property: the pickers store the key and call registerAll().
    void setPresetID(Action action, int id);
    // The row of the action's preset id, else its default row.
    Preset preset(Action action) const;
    Preset openPreset() const;
    Preset capturePreset() const;
    Preset newNotePreset() const;
    Preset togglePreset() const;

    bool enabled(Action action) const;
    // Stores all four enabled keys, then registerAll().
    void setEnabled(Action action, bool enabled);

    // onOpen, onCapture, onNewNote, onTogglePosition: run on the main thread after the press.
    void setAction(Action action, std::function<void()> run);

    bool hasHandler() const;
    void installHandler();
    // Unregisters all, then registers each enabled action in order; a refusal is logged and
    // leaves only that action unregistered.
    void registerAll();
    void unregisterAll();
    bool isRegistered(Action action) const;
    // The combinations of the enabled actions.
    QSet<HotKeyCombo> activeCombos() const;

    // The handler's answer to one press: not ours (VLJK) passes it on; ids other than 1 to 3
    // toggle the position.
    int handle(const GlobalHotKeys::HotKeyID &id);

Q_SIGNALS:
    void presetIDChanged(JunkHotKeys::Action action, int id);
    void enabledChanged(JunkHotKeys::Action action, bool enabled);

private:
    struct Slot {
        int presetID = 0;
        bool enabled = true;
        std::function<void()> run;
        GlobalHotKeys::Ref ref = 0;
    };
    static std::size_t indexOf(Action action);
    Slot &slot(Action action);
    const Slot &slot(Action action) const;

    GlobalHotKeys &m_keys;
    std::array<Slot, 4> m_slots;
    GlobalHotKeys::Ref m_handlerRef = 0;
};
