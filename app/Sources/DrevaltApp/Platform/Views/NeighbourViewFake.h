#pragma once

#include <functional>

#include <QString>
#include <QWidget>

class QPushButton;

// The common body of the stand-ins for other subsystems' views not built yet: a label naming
// the view, and the construction recorded in NeighbourCallLog as `call`.
class NeighbourViewFake : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NeighbourViewFake)

public:
    NeighbourViewFake(const QString &label, const QString &call, QWidget *parent = nullptr);
    ~NeighbourViewFake() override;

    // A button under the label, named `text`, that runs `action` when clicked.
    QPushButton *addButton(const QString &text, std::function<void()> action);
};
