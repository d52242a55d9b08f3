#pragma once

#include <QWidget>

class WizardModel;

// The setup wizard's first page: a greeting, what the application does in three rows, and
// how long setup takes. Holds no state of its own.
class WelcomeStep final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WelcomeStep)

public:
    explicit WelcomeStep(WizardModel *model, QWidget *parent = nullptr);

private:
    QWidget *makeFeatureRow(const QString &symbolName, const QString &title, const QString &detail);
};
