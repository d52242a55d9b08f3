/*
 * Writes a shell script into the test's home and has PlatformTools use it as du until the
 * destructor clears the path. Script and test talk through files: a run logs its folder's name,
 * which starts() reads, and then polls for the gate file that open() makes.
 */
#include "CollabSync/GatedDu.h"

#include <QDir>
#include <QFile>

#include "Platform/PlatformTools.h"
#include "Support/TempHome.h"

using namespace Qt::StringLiterals;

GatedDu::GatedDu(const TempHome &home)
    : m_log(home.file(u"du-starts"_s))
    , m_gates(home.file(u"du-gates"_s))
{
    // The empty loop leaves the last argument in `last`: for /x/Site the run logs Site, waits for
    // the gate Site and prints its number, a tab and /x/Site.
    const QString script = uR"(#!/bin/sh
for last; do :; done
name="${last##*/}"
echo "$name" >>"%1"
while [ ! -e "%2/$name" ]; do sleep 0.05; done
read -r kib <"%2/$name"
printf '%s\t%s\n' "$kib" "$last"
)"_s.arg(m_log, m_gates);
    QFile du(home.file(u"gated-du"_s));
    if (!QDir().mkpath(m_gates) || !du.open(QIODevice::WriteOnly) || du.write(script.toUtf8()) != script.toUtf8().size())
        return;
    du.close();
    m_installed = du.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    PlatformTools::setToolPathForTesting(Tool::Du, du.fileName());
}

GatedDu::~GatedDu()
{
    PlatformTools::setToolPathForTesting(Tool::Du, std::nullopt);
}

bool GatedDu::installed() const
{
    return m_installed;
}

QStringList GatedDu::starts() const
{
    QFile file(m_log);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

bool GatedDu::open(const QString &name, qint64 kib) const
{
    // Written aside and renamed in, so du never reads a half-written gate.
    QFile gate(m_gates + u"/."_s + name);
    if (!gate.open(QIODevice::WriteOnly) || gate.write(QByteArray::number(kib) + '\n') < 0)
        return false;
    gate.close();
    // QFile::rename does not overwrite, so opening a gate that is already there returns false.
    return QFile::rename(gate.fileName(), m_gates + u'/' + name);
}
