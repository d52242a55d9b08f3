// Stands in for Velmora inside a copied bundle: records how it was started, then an
// instance started without -n relaunches itself and records that it quit.

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTimer>

#include "Foundation/Relauncher.h"

using namespace Qt::StringLiterals;

namespace
{

void record(const QString &line)
{
    QFile file(qEnvironmentVariable("VELMORA_RELAUNCH_RECORD"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Append))
        file.write((line + u'\n').toUtf8());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QStringList args = QCoreApplication::arguments().mid(1);
    record(u"start\t"_s + pid + u'\t' + QFile::symLinkTarget(u"/proc/self/exe"_s) + u'\t' + args.join(u' '));
    if (args.contains(u"-n"_s))
        return 0;
    QTimer::singleShot(0, [] { Relauncher::relaunch(); });
    const int status = QCoreApplication::exec();
    record(u"quit\t"_s + pid);
    return status;
}
