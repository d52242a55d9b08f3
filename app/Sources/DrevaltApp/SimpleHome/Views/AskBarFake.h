#pragma once

#include "SimpleHome/Views/AskBar.h"

class HomeScreen;
class QLineEdit;

// Stands in for the ask bar until it is built: a plain field; its construction recorded in
// NeighbourCallLog.
class AskBarFake final : public AskBar
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AskBarFake)

public:
    explicit AskBarFake(HomeScreen &screen, QWidget *parent = nullptr);
    void focusField() override;

private:
    QLineEdit *m_field = nullptr;
};
