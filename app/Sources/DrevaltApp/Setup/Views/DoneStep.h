#pragma once

#include <functional>

#include <QWidget>

#include "Setup/WizardModel.h"

// The setup wizard's last page: what to do next, and "Finish" (also on Return), which ends
// the wizard.
class DoneStep final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DoneStep)

public:
    DoneStep(WizardModel *model, std::function<void()> onFinish, QWidget *parent = nullptr);

    // The row under the tray icon's: what to do about the service, from the installer's state.
    static QString serviceText(const WizardModel *model);
    // `text` as rich text: **words** in bold, `words` in a fixed-width face, the rest escaped.
    static QString inlineMarkup(const QString &text);

private:
    QWidget *makeRow(const QString &symbolName, const QString &text);
};
