#pragma once

#include <map>
#include <vector>

#include <QString>
#include <QUuid>

#include "Platform/UniqueFd.h"

// Which process works on a move: the one holding the lock of its claim file. A job another
// process holds is left to it, so two movers never act on one manifest, and a new move can
// see the paths of every move under way on this computer. A claim ends with its holder,
// however that ends.
class MoveJobClaims
{
public:
    explicit MoveJobClaims(QString folder);

    // Held while a process decides on a new move or a dead job and claims it: every process
    // decides one at a time, so none accepts a move that another is claiming that moment. An
    // invalid descriptor, errno saying why, when the lock cannot be had within some seconds.
    UniqueFd lockDecisions() const;

    // Takes the job for this holder; false when someone else holds it (or no claim can be made).
    bool claim(const QUuid &id);
    // Gives the job up once it has ended, its claim file with it.
    void release(const QUuid &id);
    bool holds(const QUuid &id) const;
    // Whether another holder, in this process or another one, works on the job now.
    bool heldElsewhere(const QUuid &id) const;
    // The jobs other holders work on now.
    std::vector<QUuid> heldByOthers() const;

private:
    QString pathOf(const QUuid &id) const;

    QString m_folder;
    std::map<QUuid, UniqueFd> m_held;
};
