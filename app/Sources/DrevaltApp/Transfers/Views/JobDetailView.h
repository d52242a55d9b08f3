#pragma once

#include <memory>

#include <QMap>
#include <QScrollArea>

class QFrame;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class SyncJob;
class SyncManager;

// The detail pane of the selected job: header with its commands, the details card (fields,
// error box, progress) and the log tail. Follows its own job's state, progress and log; every
// command goes to the manager.
class JobDetailView final : public QScrollArea
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(JobDetailView)

public:
    JobDetailView(std::shared_ptr<SyncJob> job, SyncManager &manager, QWidget *parent = nullptr);

    const std::shared_ptr<SyncJob> &job() const;
    // The command buttons now shown, left to right, by title.
    QStringList commands() const;

private:
    QWidget *buildHeader(QWidget *parent);
    QWidget *buildCard(QWidget *parent);
    QWidget *buildLog(QWidget *parent);
    QLabel *addField(QWidget *card, const QString &name, bool monospaced);
    void render();
    void renderLog();
    void remove();

    std::shared_ptr<SyncJob> m_job;
    SyncManager &m_manager;
    QLabel *m_created = nullptr;
    QMap<QString, QPushButton *> m_buttons;
    QMap<QString, QLabel *> m_fields;
    QMap<QString, QLabel *> m_fieldNames;
    QLabel *m_error = nullptr;
    QWidget *m_progress = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_bytes = nullptr;
    QLabel *m_files = nullptr;
    QLabel *m_speed = nullptr;
    QLabel *m_current = nullptr;
    QWidget *m_logSection = nullptr;
    QPlainTextEdit *m_log = nullptr;
};
