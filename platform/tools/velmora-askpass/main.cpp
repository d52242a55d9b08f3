// SUDO_ASKPASS program: shows the prompt sudo passes, prints the password on standard output
// and exits 0; on cancel it exits 1 and leaves the mark named by VELMORA_ASKPASS_CANCELLED,
// so the caller can tell a dismissed prompt from a refused password.
#include <cstdio>

#include <QApplication>
#include <QFile>
#include <QInputDialog>
#include <QLineEdit>

using namespace Qt::StringLiterals;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString prompt = argc > 1 ? QString::fromLocal8Bit(argv[1]) : u"Password:"_s;
    bool accepted = false;
    const QString password = QInputDialog::getText(
        nullptr, u"Velmora needs administrator rights"_s, prompt, QLineEdit::Password, QString(), &accepted);
    if (!accepted) {
        const QString mark = qEnvironmentVariable("VELMORA_ASKPASS_CANCELLED");
        if (!mark.isEmpty()) {
            QFile file(mark);
            file.open(QIODevice::WriteOnly);
        }
        return 1;
    }
    const QByteArray utf8 = password.toUtf8();
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
    std::fputc('\n', stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}
