#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include "Platform/PlatformTools.h"
#include "Support/FileChecks.h"

// A scripted tmutil put in the tool table's place for one test. Each subcommand answers from
// files in its folder: <verb>.out (standard output), <verb>.err (standard error), <verb>.status
// (exit status) and <verb>.hang (it ignores SIGTERM and sleeps, recording its pid in
// <verb>.pid). Every call is appended to "calls", one line of arguments each.
class ScriptedTmutil
{
public:
    explicit ScriptedTmutil(const QString &folder)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
        write(QStringLiteral("tmutil"),
            "#!/bin/bash\n"
            "dir=\"$(dirname \"$0\")\"\n"
            "printf '%s\\n' \"$*\" >> \"$dir/calls\"\n"
            "verb=\"$1\"\n"
            "if [ -f \"$dir/$verb.hang\" ]; then echo $$ > \"$dir/$verb.pid\"; trap '' TERM; exec sleep 30; fi\n"
            "[ -f \"$dir/$verb.out\" ] && cat \"$dir/$verb.out\"\n"
            "[ -f \"$dir/$verb.err\" ] && cat \"$dir/$verb.err\" >&2\n"
            "exit \"$(cat \"$dir/$verb.status\" 2>/dev/null || echo 0)\"\n");
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        PlatformTools::setToolPathForTesting(Tool::Tmutil, path());
    }
    ~ScriptedTmutil()
    {
        PlatformTools::setToolPathForTesting(Tool::Tmutil, std::nullopt);
    }
    ScriptedTmutil(const ScriptedTmutil &) = delete;
    ScriptedTmutil &operator=(const ScriptedTmutil &) = delete;

    QString path() const
    {
        return m_folder + QStringLiteral("/tmutil");
    }

    void answer(const QString &verb, const QByteArray &out, int status = 0, const QByteArray &err = {})
    {
        write(verb + QStringLiteral(".out"), out);
        write(verb + QStringLiteral(".err"), err);
        write(verb + QStringLiteral(".status"), QByteArray::number(status));
    }
    void hang(const QString &verb)
    {
        write(verb + QStringLiteral(".hang"), {});
    }
    QString pidFile(const QString &verb) const
    {
        return m_folder + u'/' + verb + QStringLiteral(".pid");
    }

    QStringList calls() const
    {
        QFile file(m_folder + QStringLiteral("/calls"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    void clearCalls() const
    {
        QFile::remove(m_folder + QStringLiteral("/calls"));
    }

private:
    void write(const QString &name, const QByteArray &text) const
    {
        QFile file(m_folder + u'/' + name);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(text);
    }

    QString m_folder;
};
