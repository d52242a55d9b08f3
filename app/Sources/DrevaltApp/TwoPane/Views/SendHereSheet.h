#pragma once

#include <QDialog>
#include <QHash>

#include "TwoPane/TwoPaneWindowModel.h"

class QLabel;
class QPushButton;

// The window-modal sheet that asks how a send-here request combines its items with the
// destination: four ways, the warnings of the destructive ones, Cancel (Escape) and the
// confirm button (Return) titled by the chosen way. It draws the window's selected operation.
class SendHereSheet final : public QDialog
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SendHereSheet)

public:
    SendHereSheet(TwoPaneWindowModel &model, TwoPaneWindowModel::SendHereRequest request, QWidget *parent);

    const TwoPaneWindowModel::SendHereRequest &request() const;
    // Picking an option: the selected operation changes, nothing else.
    void choose(SendHereOperation operation);

private:
    QWidget *makeWarning(const QString &symbol, const QString &text);
    void refresh();

    TwoPaneWindowModel &m_model;
    TwoPaneWindowModel::SendHereRequest m_request;
    QHash<int, QPushButton *> m_options;
    QHash<int, QLabel *> m_marks;
    QHash<int, QLabel *> m_icons;
    QWidget *m_overwriteWarning = nullptr;
    QWidget *m_cloudWarning = nullptr;
    QPushButton *m_confirm = nullptr;
};
