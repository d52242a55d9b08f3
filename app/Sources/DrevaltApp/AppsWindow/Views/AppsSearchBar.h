#pragma once

#include <QWidget>

class AppsSortFilterMenu;
class AppsWindowState;
class QLabel;
class QLineEdit;
class QToolButton;

// The row over the All Apps grid: the search field with its clear button, the sort and filter
// menu and the count of the grid's entries. Compact in the Apps window (a 200-point capsule,
// "12 apps", Tab hands the focus to the grid), embedded in the simple window's Apps tab (a
// rounded bar the width of the window, a bare count). Return opens the first match.
class AppsSearchBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsSearchBar)

public:
    enum class Arrangement { Compact, Embedded };
    AppsSearchBar(AppsWindowState &state, Arrangement arrangement, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QToolButton *clearButton() const { return m_clear; }
    QLabel *count() const { return m_count; }
    AppsSortFilterMenu *menu() const { return m_menu; }

    void refresh();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppsWindowState &m_state;
    Arrangement m_arrangement;
    AppsSortFilterMenu *m_menu;
    QLineEdit *m_field;
    QToolButton *m_clear;
    QLabel *m_count;
};
