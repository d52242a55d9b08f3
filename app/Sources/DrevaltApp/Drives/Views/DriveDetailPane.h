#pragma once

#include <QWidget>

class DriveSelectorModel;
class QVBoxLayout;
struct Benchmark;
struct Drive;

// The right-hand pane of the drive chooser: the selected drive's information card, its
// compatibility card, the speed-test section and the feedback line; a placeholder when no
// listed drive is selected. Rebuilt from the model on every change.
class DriveDetailPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveDetailPane)

public:
    DriveDetailPane(DriveSelectorModel *model, QWidget *parent = nullptr);

    void refresh();

private:
    QWidget *placeholder();
    QWidget *informationCard(const Drive &drive);
    QWidget *compatibilityCard();
    QWidget *speedTestSection(const Drive &drive);
    QWidget *resultCard(const Benchmark &benchmark);
    QWidget *metricLine(const QString &label, qint64 speed, qint64 minimum, qint64 warning, const QString &name);
    QWidget *progressLine(const QString &text, const QString &name);

    DriveSelectorModel *m_model;
    QVBoxLayout *m_layout;
    QWidget *m_content = nullptr;
};
