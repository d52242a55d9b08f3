#pragma once

#include <QString>

class QWidget;

// The label of a toggle, stepper or slider in the preference panes: the title in body text
// over a wrapping help text in caption size and the secondary colour, 2 points apart.
QWidget *helpLabel(const QString &title, const QString &help, QWidget *parent);
