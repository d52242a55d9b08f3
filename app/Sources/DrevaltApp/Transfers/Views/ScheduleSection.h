#pragma once

#include <QWidget>

#include "Transfers/NewTransferForm.h"

class QButtonGroup;
class QComboBox;
class QLabel;
class QSpinBox;
class QStackedWidget;

// The schedule box of the New Transfer sheet: the kind as segments, the chosen kind's values
// and the next run. Each kind keeps its own values while the sheet is open.
class ScheduleSection final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ScheduleSection)

public:
    explicit ScheduleSection(NewTransferForm &form, QWidget *parent = nullptr);

    // Shown only while a kind other than manual is chosen.
    QLabel *nextRun() const;

private:
    QWidget *timePicker(int &hour, int &minute, const QString &name, QWidget *parent);
    QComboBox *picker(const QString &name, const QStringList &entries, const QList<int> &values, int &bound, int width,
        QWidget *parent);
    void render();

    NewTransferForm &m_form;
    QButtonGroup *m_kinds = nullptr;
    QStackedWidget *m_pages = nullptr;
    QSpinBox *m_hours = nullptr;
    QLabel *m_hoursUnit = nullptr;
    QLabel *m_nextRun = nullptr;
    QWidget *m_nextRunRow = nullptr;
};
