#pragma once

#include <QHash>
#include <QWidget>

#include "TwoPane/TwoPaneWindowModel.h"

class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The foot of the middle column: the folder moves this window started, one card per job and
// one per failed item and error, with pause/resume, cancel-all and clear in its header.
class TwoPaneMovesPanelView final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TwoPaneMovesPanelView)

public:
    explicit TwoPaneMovesPanelView(TwoPaneWindowModel &model, QWidget *parent = nullptr);

    // The cards now shown, in order, by their row ids.
    QStringList rowIDs() const;
    QWidget *rowWidget(const QString &id) const;

private:
    struct Card {
        QString signature;
        QWidget *widget = nullptr;
    };
    static QString cardSignature(const TwoPaneWindowModel::MoveRow &row);
    void refresh();
    QWidget *makeCard(const TwoPaneWindowModel::MoveRow &row);
    void confirmCancelAll();

    TwoPaneWindowModel &m_model;
    QLabel *m_count = nullptr;
    QToolButton *m_pause = nullptr;
    QToolButton *m_cancelAll = nullptr;
    QToolButton *m_clear = nullptr;
    QWidget *m_pausedBadge = nullptr;
    QLabel *m_empty = nullptr;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QHash<QString, Card> m_cards;
};
