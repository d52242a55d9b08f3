#pragma once

#include <optional>

#include <QString>
#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QLabel;

// The Interface tab: which interface the menu-bar icon opens (UIMode), whether suggestions may
// use the on-device model (UseAppleIntelligence) and whether a Dock icon shows (ShowAppsInDock).
// It only writes the user defaults; the shell and the assistant read them where they need them.
// Each Dock change posts Velmora.dockPreferenceChanged.
class InterfacePane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InterfacePane)

public:
    static constexpr auto kModeKey = "UIMode";
    static constexpr auto kDockKey = "ShowAppsInDock";

    explicit InterfacePane(QWidget *parent = nullptr);

    // The mode row shown selected: "simple", "advanced", or none for any other stored value.
    std::optional<QString> selectedMode() const;
    QAbstractButton *modeRow(const QString &mode) const;
    QCheckBox *intelligenceSwitch() const;
    QLabel *intelligenceStatus() const;
    QCheckBox *dockSwitch() const;

private:
    QWidget *makeModeGroup();
    QWidget *makeSuggestionsGroup();
    QWidget *makeDockGroup();
    void renderModes();
    void renderSuggestions();

    QAbstractButton *m_simple = nullptr;
    QAbstractButton *m_advanced = nullptr;
    QCheckBox *m_intelligence = nullptr;
    QLabel *m_intelligenceStatus = nullptr;
    QCheckBox *m_dock = nullptr;
};
