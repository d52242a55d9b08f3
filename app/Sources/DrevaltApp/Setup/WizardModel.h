#pragma once

#include <QObject>

// The setup wizard's model, created fresh for each wizard window.
class WizardModel : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
};
