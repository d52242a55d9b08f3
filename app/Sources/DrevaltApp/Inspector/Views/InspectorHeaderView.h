#pragma once

#include <QWidget>

class QLabel;
class QPushButton;
class QStackedWidget;

// The top band of the scan column: the tool's name, the relocated-panel toggle, and Re-scan
// or, while a scan runs, "Scanning…".
class InspectorHeaderView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(InspectorHeaderView)

public:
    explicit InspectorHeaderView(QWidget *parent = nullptr);

    void setScanning(bool scanning);
    void setPanelShown(bool shown);
    void setRelocatedCount(int count);

    QPushButton *rescanButton() const;
    QPushButton *panelToggle() const;
    // "Relocated" and, with items, " (1)".
    QString panelToggleText() const;
    // "Scanning…" is shown instead of Re-scan.
    bool showsScanning() const;

Q_SIGNALS:
    void rescanClicked();
    void panelToggleClicked();

private:
    void refreshToggle();

    QPushButton *m_toggle = nullptr;
    QLabel *m_toggleIcon = nullptr;
    QLabel *m_toggleCount = nullptr;
    QLabel *m_toggleChevron = nullptr;
    QStackedWidget *m_trailing = nullptr;
    QPushButton *m_rescan = nullptr;
    bool m_panelShown = false;
    int m_relocatedCount = 0;
};
