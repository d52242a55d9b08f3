#pragma once

#include <optional>

#include <QPointer>
#include <QUuid>
#include <QWidget>

class JobDetailView;
class JobListModel;
class JobRow;
class NewTransferSheet;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class RemoteManager;
class SyncManager;

// The Transfers window's content: a header with the window's commands over one of three
// bodies (rclone missing, no jobs yet, the job list beside the selected job's detail). Owns
// no job data: it draws the manager's list and sends every command to it. It keeps only the
// selected job's id and whether the New Transfer sheet is open.
class TransfersWindowView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TransfersWindowView)

public:
    enum class Body { RcloneMissing, Empty, List };

    TransfersWindowView(SyncManager &manager,
        RemoteManager &remotes,
        bool showingNewTransfer,
        std::optional<QUuid> selectedJobID,
        QWidget *parent = nullptr);

    Body body() const;
    const std::optional<QUuid> &selectedJobID() const;
    void selectJob(const QUuid &id);
    // The detail of the selected job; null while the placeholder shows.
    JobDetailView *detail() const;
    QListView *list() const;
    // The open sheet, else null.
    NewTransferSheet *newTransferSheet() const;
    void openNewTransfer();

    static constexpr QSize kMinimumSize { 820, 520 };
    static constexpr QSize kSheetMinimumSize { 620, 480 };

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *buildHeader();
    QWidget *buildMissingPanel();
    QWidget *buildEmptyState();
    QWidget *buildList();
    void render();
    void renderDetail();

    SyncManager &m_manager;
    RemoteManager &m_remotes;
    std::optional<QUuid> m_selectedJobID;
    QLabel *m_version = nullptr;
    QPushButton *m_abandon = nullptr;
    QPushButton *m_clear = nullptr;
    QPushButton *m_newTransfer = nullptr;
    QStackedWidget *m_bodies = nullptr;
    QListView *m_list = nullptr;
    JobListModel *m_model = nullptr;
    JobRow *m_rows = nullptr;
    QStackedWidget *m_detailPane = nullptr;
    QPointer<JobDetailView> m_detail;
    QPointer<NewTransferSheet> m_sheet;
};
