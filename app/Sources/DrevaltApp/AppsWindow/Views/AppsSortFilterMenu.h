#pragma once

#include <QToolButton>

class AppsWindowState;
class QMenu;

// The pull-down that sets the sort order and the category and location filters. Its label
// names the choices; its entries, counts and checkmarks are built afresh at every opening.
// Each entry keeps the name of the symbol it shows in its "symbolName" property.
class AppsSortFilterMenu final : public QToolButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsSortFilterMenu)

public:
    explicit AppsSortFilterMenu(AppsWindowState &state, QWidget *parent = nullptr);

    // Fills `menu` from the state as it is now.
    static void build(QMenu &menu, AppsWindowState &state);

private:
    void refreshLabel();

    AppsWindowState &m_state;
};
