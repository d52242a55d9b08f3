#pragma once

#include <QWidget>

#include "TwoPane/TwoPaneWindowModel.h"

class QLabel;
class QListWidget;
class QStackedWidget;

// The live log of the folder mover in a popup under the toolbar: every line coloured by its
// source, following the end as lines arrive, with Copy all, Clear and Done (Return).
class TwoPaneLiveLogsPopover final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TwoPaneLiveLogsPopover)

public:
    TwoPaneLiveLogsPopover(TwoPaneWindowModel &model, QWidget *parent);

    QColor tint(TwoPaneWindowModel::LogTint tint) const;
    void done();

Q_SIGNALS:
    void closed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void reload();

    TwoPaneWindowModel &m_model;
    QLabel *m_count = nullptr;
    QStackedWidget *m_body = nullptr;
    QListWidget *m_list = nullptr;
};
