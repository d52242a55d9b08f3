#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One text field of every record of a list, in list order: what a test compares of it.
template<typename Record>
QStringList fieldTexts(const QList<Record> &records, QString Record::*field)
{
    QStringList texts;
    for (const Record &record : records)
        texts << record.*field;
    return texts;
}
