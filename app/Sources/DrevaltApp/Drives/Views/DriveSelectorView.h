#pragma once

#include <QPointer>
#include <QWidget>

class DriveDetailPane;
class DriveSelectorModel;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class SwitchConfirmation;
class QVBoxLayout;
class QWidget;

// The "Choose External Drive" window's content: the drive list, the selected drive's details,
// compatibility and speed test, and the action bar that makes it the managed drive. It lists
// the drives each time it is shown, on Rescan and on every mount or unmount.
class DriveSelectorView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DriveSelectorView)

public:
    explicit DriveSelectorView(QWidget *parent = nullptr);
    // Over a given model (tests hand one with a held script).
    explicit DriveSelectorView(DriveSelectorModel *model, QWidget *parent = nullptr);

    DriveSelectorModel &model() const;
    // The "Use this drive?" confirmation while it is open.
    SwitchConfirmation *confirmation() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void build();
    void refresh();
    void refreshList();
    void refreshActionBar();
    void refreshConfirmation();
    void openConfirmation();

    DriveSelectorModel *m_model = nullptr;
    QWidget *m_scanning = nullptr;
    QStackedWidget *m_listStack = nullptr;
    QVBoxLayout *m_rows = nullptr;
    DriveDetailPane *m_detail = nullptr;
    QLabel *m_notice = nullptr;
    QPushButton *m_use = nullptr;
    QWidget *m_useSpinner = nullptr;
    QPointer<SwitchConfirmation> m_confirmation;
};
