#pragma once

#include <QListView>
#include <QWidget>

class AppTileDelegate;
class AppsGridModel;
class AppsWindowState;
class QLabel;
class QMenu;
class QPropertyAnimation;
class QTimer;

// The tiles of the All Apps tab: exactly the window's gridColumns columns, so that the arrow
// keys move where the user sees, laid out lazily by the list view and painted by the tile
// delegate. It takes the keyboard focus as the window's grid target: arrows move the
// highlight, Return opens it; a click selects, a double click opens, the context menu offers
// the tile's actions and sizes; hovering measures a tile once.
class AppsGridList final : public QListView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsGridList)

public:
    static constexpr int kScrollMs = 120;

    AppsGridList(AppsWindowState &state, QWidget *parent = nullptr);

    AppsGridModel *gridModel() const { return m_model; }
    AppTileDelegate *tileDelegate() const { return m_delegate; }
    // The width the column count is worked out from.
    int gridWidth() const;
    // The menu a right click on the row would show, filled from its tile now.
    static void buildMenu(QMenu &menu, AppsGridModel &model, int row);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void relayout();
    void scrollToHighlighted();
    void hoverAt(const QPoint &position);
    void followBusy();

    AppsWindowState &m_state;
    AppsGridModel *m_model;
    AppTileDelegate *m_delegate;
    QPropertyAnimation *m_scroll;
    QTimer *m_spinner;
    int m_hoveredRow = -1;
    int m_angle = 0;
};

// The grid above a divider and the footer of totals under it.
class AppsGridView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsGridView)

public:
    AppsGridView(AppsWindowState &state, QWidget *parent = nullptr);

    AppsGridList *list() const { return m_list; }
    QWidget *footer() const { return m_footer; }
    // The footer's texts, left to right.
    QStringList footerTexts() const;
    void refreshFooter();

private:
    AppsWindowState &m_state;
    AppsGridList *m_list;
    QWidget *m_footer;
    QLabel *m_onThisMac;
    QLabel *m_fastDrive;
    QLabel *m_total;
    QLabel *m_hint;
};
