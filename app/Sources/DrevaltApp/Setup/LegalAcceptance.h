#pragma once

#include <QObject>

// Whether the legal documents of this version were accepted.
class LegalAcceptance : public QObject
{
    Q_OBJECT

public:
    static LegalAcceptance &shared();

    virtual bool hasAcceptedCurrent() const = 0;
};
