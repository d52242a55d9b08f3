#pragma once

#include <QWidget>

#include "TwoPane/TwoPaneWindowModel.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;

// The folder mover's settings, each control bound straight to MoverSettings: a change is
// stored as it is made, and closing the popover keeps it.
class TwoPaneTierSettingsPopover final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TwoPaneTierSettingsPopover)

public:
    TwoPaneTierSettingsPopover(TwoPaneWindowModel &model, QWidget *parent = nullptr);

    // The recent-write window's choices, in hours.
    static constexpr int kWindowChoices[] = { 1, 6, 12, 24, 48, 72 };

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Shows the store's values; a stored window that is no choice shows none.
    void reload();

    TwoPaneWindowModel &m_model;
    QComboBox *m_count = nullptr;
    QButtonGroup *m_levels = nullptr;
    QLabel *m_levelDescription = nullptr;
    QCheckBox *m_bypass = nullptr;
    QComboBox *m_window = nullptr;
};
