#pragma once

#include <functional>

#include <QDialog>

class QLabel;
class QPushButton;

// The window-modal sheet that explains why search indexing slows moves onto the drive and
// offers to switch it off there before moving (Return) or to move anyway. It changes no state.
class SpotlightFixSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SpotlightFixSheet)

public:
    static constexpr int kWidth = 540;

    SpotlightFixSheet(const QString &volumePath,
        std::function<void()> onMoveAnyway,
        std::function<void()> onDisableAndMove,
        std::function<void()> onDismiss,
        QWidget *parent);

    QLabel *volumeLabel() const { return m_volume; }
    QLabel *whatLabel() const { return m_what; }
    QPushButton *moveAnywayButton() const { return m_moveAnyway; }
    QPushButton *disableButton() const { return m_disable; }

    void reject() override;

private:
    std::function<void()> m_onDismiss;
    QLabel *m_volume = nullptr;
    QLabel *m_what = nullptr;
    QPushButton *m_moveAnyway = nullptr;
    QPushButton *m_disable = nullptr;
};
