#pragma once

#include <functional>
#include <vector>

#include <QWidget>

#include "Foundation/PreferencesTab.h"

class QListWidget;
class QVBoxLayout;

// The preferences window's two columns: the sidebar with one row per tab (title and symbol)
// and the detail area with the pane of the selected tab, built anew by `makePane` each time
// the selection changes. A click into the sidebar's empty space keeps the selection.
class PreferencesSidebarView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PreferencesSidebarView)

public:
    using PaneFactory = std::function<QWidget *(PreferencesTab tab, QWidget *parent)>;

    static constexpr int kSidebarMinimumWidth = 160;
    static constexpr int kSidebarIdealWidth = 180;
    static constexpr int kSidebarMaximumWidth = 220;

    PreferencesSidebarView(std::vector<PreferencesTab> tabs, PreferencesTab selection, PaneFactory makePane,
        QWidget *parent = nullptr);

    PreferencesTab selection() const;
    // Selects `tab` and shows its newly built pane; the same tab again changes nothing.
    void setSelection(PreferencesTab tab);

    const std::vector<PreferencesTab> &tabs() const;
    QListWidget *sidebar() const;
    QWidget *pane() const;

Q_SIGNALS:
    // The user chose another row.
    void selectionChosen(PreferencesTab tab);

private:
    void listSelectionChanged();
    void showPane();

    std::vector<PreferencesTab> m_tabs;
    PreferencesTab m_selection;
    PaneFactory m_makePane;
    QListWidget *m_sidebar = nullptr;
    QVBoxLayout *m_detail = nullptr;
    QWidget *m_pane = nullptr;
};
