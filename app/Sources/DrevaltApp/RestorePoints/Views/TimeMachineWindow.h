#pragma once

#include <map>

#include <QPointer>
#include <QUuid>
#include <QWidget>

class QCheckBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class RestorePointRow;
class RestoreSettingsSheet;
class RollbackSheet;
class TimeMachineWindowState;
class Workspace;

// The restore-points window: recording switch and figures, the checkpoint and roll-back
// buttons, then the points kept on the drive (or why there are none), with the two
// confirmation sheets and the checkpoint alert. It draws what its state and the shared
// manager say and acts only through them. Rows are made as they scroll into view and drawn
// again only when their point changes.
class TimeMachineWindow final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TimeMachineWindow)

public:
    // `workspace`: where "Reveal in Finder" goes; none: the shared one.
    explicit TimeMachineWindow(Workspace *workspace = nullptr, QWidget *parent = nullptr);
    ~TimeMachineWindow() override;

    TimeMachineWindowState &state() const;
    // The rows made so far, by point id.
    const std::map<QUuid, RestorePointRow *> &rows() const;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildEmptyState(const QString &name, const QString &symbol, const QString &title, const QString &text);
    QWidget *buildList();
    QWidget *statCell(const QString &label, QWidget *parent);
    void refresh();
    void refreshRows();
    // Makes rows until the visible area and a page below it are filled.
    void growRows();
    void refreshSheets();
    void refreshAlert();

    TimeMachineWindowState *m_state = nullptr;
    QCheckBox *m_enabled = nullptr;
    std::map<QString, QLabel *> m_statValues;
    QWidget *m_lastRollbackCell = nullptr;
    QPushButton *m_rollBackLast = nullptr;
    QPushButton *m_create = nullptr;
    QWidget *m_creatingLine = nullptr;
    QWidget *m_rollingBackLine = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_disconnected = nullptr;
    QWidget *m_noPoints = nullptr;
    QWidget *m_list = nullptr;
    QLabel *m_emptyRetentionNote = nullptr;
    QLabel *m_listRetentionNote = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_rowsHost = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    std::map<QUuid, RestorePointRow *> m_rows;
    int m_built = 0; // leading points with a row
    RollbackSheet *m_rollbackSheet = nullptr;
    RestoreSettingsSheet *m_restoreSettingsSheet = nullptr;
    QPointer<QMessageBox> m_alert;
};
