#pragma once

#include <QAbstractButton>
#include <QColor>

#include "TwoPane/TwoPaneWindowModel.h"

// One move arrow of the middle column: its title centred over the source marker and the
// arrow, which stand at the source and destination edges, on a tinted rounded fill with a
// red strip on the source side and a green one on the destination side.
class TwoPaneMoveButton final : public QAbstractButton
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TwoPaneMoveButton)

public:
    TwoPaneMoveButton(TwoPaneWindowModel::MoveButton spec, QWidget *parent = nullptr);

    const TwoPaneWindowModel::MoveButton &spec() const;
    // The source pane has something ticked: the marker shows the table's symbol.
    void setSourceTicked(bool ticked);
    bool sourceTicked() const;
    QColor tint() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TwoPaneWindowModel::MoveButton m_spec;
    bool m_ticked = false;
};
