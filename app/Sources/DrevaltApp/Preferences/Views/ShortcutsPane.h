#pragma once

#include <array>

#include <QWidget>

#include "Junk/JunkHotKeys.h"

class GlobalHotKey;
class QCheckBox;
class QComboBox;

// The Shortcuts tab: a switch and a preset picker for the Apps shortcut and each of the four
// Zozi Zore shortcuts. A combination in use by another enabled shortcut is left out of the
// other pickers; a picker always lists its own selection. Every change is stored and
// registered again at once. It keeps nothing of its own: it redraws from the two owners.
class ShortcutsPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShortcutsPane)

public:
    static constexpr int kMenuWidth = 130;

    ShortcutsPane(GlobalHotKey &apps, JunkHotKeys &junk, QWidget *parent = nullptr);

    QCheckBox *appsSwitch() const;
    QComboBox *appsMenu() const;
    QCheckBox *junkSwitch(JunkHotKeys::Action action) const;
    QComboBox *junkMenu(JunkHotKeys::Action action) const;

private:
    struct Row {
        QCheckBox *toggle = nullptr;
        QComboBox *menu = nullptr;
    };
    Row makeRow(const QString &title, QWidget *parent);
    void chooseApps(int index);
    void chooseJunk(JunkHotKeys::Action action, int index);
    void render();

    GlobalHotKey &m_apps;
    JunkHotKeys &m_junk;
    Row m_appsRow;
    std::array<Row, 4> m_junkRows;
};
