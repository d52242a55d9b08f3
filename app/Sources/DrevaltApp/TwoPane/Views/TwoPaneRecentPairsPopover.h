#pragma once

#include <QWidget>

#include "TwoPane/TwoPaneWindowModel.h"

class QVBoxLayout;

// The remembered folder pairs, pinned ones first: a click restores a pair once both sides
// are found again; each row pins or forgets its pair, and "Clear recent" drops the unpinned.
// It follows the pair history while it is open.
class TwoPaneRecentPairsPopover final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TwoPaneRecentPairsPopover)

public:
    TwoPaneRecentPairsPopover(TwoPaneWindowModel &model, QWidget *parent = nullptr);

    // Closes the popover, then tests and restores the pair on the next turn of the loop.
    void restore(const PairRecord &record);

private:
    void rebuild();
    QWidget *makeRow(const PairRecord &record, QWidget *parent);

    TwoPaneWindowModel &m_model;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_body = nullptr;
};
