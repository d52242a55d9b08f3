#pragma once

#include <vector>

#include <QWidget>

class AppsSortFilterMenu;
class AppsWindowState;
class QCheckBox;
class QLabel;
class QSpinBox;
class QToolButton;

// The row over the Internal and Moved lists: the age threshold as a stepper and as day chips,
// the sort and filter menu, "Hide running", and how many unmoved apps the Internal list shows
// with what its filters hide.
class AppsInternalFilterBar final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AppsInternalFilterBar)

public:
    explicit AppsInternalFilterBar(AppsWindowState &state, QWidget *parent = nullptr);

    QSpinBox *stepper() const { return m_stepper; }
    // "All", then 30d … 365d.
    const std::vector<QToolButton *> &chips() const { return m_chips; }
    QCheckBox *hideRunning() const { return m_hideRunning; }
    QLabel *countLine() const { return m_count; }
    QLabel *summaryLine() const { return m_summary; }
    AppsSortFilterMenu *menu() const { return m_menu; }

    void refresh();

private:
    AppsWindowState &m_state;
    QSpinBox *m_stepper;
    std::vector<QToolButton *> m_chips;
    std::vector<int> m_chipDays;
    AppsSortFilterMenu *m_menu;
    QCheckBox *m_hideRunning;
    QLabel *m_count;
    QLabel *m_summary;
};
