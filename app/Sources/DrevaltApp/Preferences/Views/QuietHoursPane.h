#pragma once

#include <QWidget>

class ModeRow;
class NumberField;
class PreferencesModel;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class SaveStatusFooter;

// The Quiet Hours tab: when the service may run its heavy automatic work. Three mode rows
// set QUIET_MODE; the schedule or the smart-mode box under them edits that mode's settings.
// Every control writes the model, whose debounced save writes the file.
class QuietHoursPane final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QuietHoursPane)

public:
    explicit QuietHoursPane(PreferencesModel &model, QWidget *parent = nullptr);

    // The row of "schedule", "smart" or "always-on"; none for another value.
    ModeRow *modeRow(const QString &mode) const;
    QGroupBox *scheduleBox() const;
    QGroupBox *smartBox() const;
    QLineEdit *rangeField() const;
    NumberField *idleField() const;
    NumberField *smartIdleField() const;
    NumberField *batteryField() const;
    QCheckBox *meetingsSwitch() const;
    SaveStatusFooter *footer() const;

private:
    QGroupBox *makeModeBox();
    QGroupBox *makeScheduleBox();
    QGroupBox *makeSmartBox();
    void render();

    PreferencesModel &m_model;
    ModeRow *m_schedule = nullptr;
    ModeRow *m_smart = nullptr;
    ModeRow *m_alwaysOn = nullptr;
    QGroupBox *m_scheduleBox = nullptr;
    QGroupBox *m_smartBox = nullptr;
    QLineEdit *m_range = nullptr;
    NumberField *m_idle = nullptr;
    NumberField *m_smartIdle = nullptr;
    NumberField *m_battery = nullptr;
    QCheckBox *m_meetings = nullptr;
    SaveStatusFooter *m_footer = nullptr;
};
