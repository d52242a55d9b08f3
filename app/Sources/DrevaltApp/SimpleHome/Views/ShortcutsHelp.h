#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include "Junk/JunkFeatureSwitches.h"

class GlobalHotKey;
class JunkHotKeys;
class JunkSwitches;
class QVBoxLayout;

// What the Hot Keys popover of the Home tab says: the global shortcuts as they are assigned
// now ("Off" for one switched off), the Zozi Zore's shortcuts and gestures while that feature
// is on, and where to change them. It only reads the stores and follows their changes.
class ShortcutsHelp final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ShortcutsHelp)

public:
    static constexpr int kWidth = 320;

    // Null members are the shared stores and the application's switches.
    struct Stores {
        GlobalHotKey *apps = nullptr;
        JunkHotKeys *junk = nullptr;
        const JunkSwitches *switches = nullptr;
    };

    struct Row {
        QString label;
        QString key;
        bool operator==(const Row &) const = default;
    };

    explicit ShortcutsHelp(Stores stores, QWidget *parent = nullptr);

    QList<Row> rows() const;
    bool showsJunkSection() const;
    // Every line top to bottom: titles, rows as "label | key", "—" for a divider, the caption.
    QStringList lines() const;

private:
    void rebuild();
    void addTitle(const QString &text);
    void addRow(const QString &label, const QString &key);
    void addDivider();

    GlobalHotKey &m_apps;
    JunkHotKeys &m_junk;
    JunkFeatureSwitches m_appSwitches;
    const JunkSwitches &m_switches;
    QVBoxLayout *m_column = nullptr;
    QList<Row> m_rows;
    QStringList m_lines;
    bool m_junkShown = false;
};
