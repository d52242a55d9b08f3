// Stands in for Velmora inside a copied bundle: records each start; the first instance asks
// for the notifications pane's restart and records that it quit.

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include "Preferences/RelaunchScript.h"

using namespace Qt::StringLiterals;

namespace
{

QString recordPath()
{
    return qEnvironmentVariable("VELMORA_RELAUNCH_RECORD");
}

void record(const QString &line)
{
    QFile file(recordPath());
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((line + u'\n').toUtf8());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const bool first = !QFile::exists(recordPath());
    record(u"start\t"_s + pid + u'\t' + QFile::symLinkTarget(u"/proc/self/exe"_s));
    if (!first)
        return 0;
    QTimer::singleShot(0, [] { relaunchApplication(); });
    const int status = QCoreApplication::exec();
    record(u"quit\t"_s + pid);
    return status;
}
