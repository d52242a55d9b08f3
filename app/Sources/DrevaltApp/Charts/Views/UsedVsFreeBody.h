#pragma once

#include <QList>
#include <QWidget>

#include "Charts/HistorySnapshot.h"

class FractionBar;
class QLabel;

// Used against free space in one snapshot: a legend, then one bar each for the internal disk
// and the drive, used in blue over free in green.
class UsedVsFreeBody final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(UsedVsFreeBody)

public:
    explicit UsedVsFreeBody(QWidget *parent = nullptr);
    ~UsedVsFreeBody() override;

    void setSnapshot(const HistorySnapshot &snapshot);

    // "Internal" then "NVMe": each block's text and bar.
    QStringList texts() const;
    QList<FractionBar *> bars() const;

private:
    QList<QLabel *> m_texts;
    QList<FractionBar *> m_bars;
};
