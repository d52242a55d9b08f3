// Offers any set of MIME parts on the X clipboard and holds them until killed. Each argument
// is TYPE=VALUE (the text itself) or TYPE=@PATH (the bytes of a file). Prints "offering"
// once it owns the clipboard.
#include <cstdio>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    auto *data = new QMimeData;
    for (const QString &argument : app.arguments().mid(1)) {
        const qsizetype equals = argument.indexOf(u'=');
        if (equals <= 0) {
            std::fprintf(stderr, "not TYPE=VALUE or TYPE=@PATH: %s\n", qPrintable(argument));
            return 2;
        }
        const QString type = argument.left(equals);
        const QString value = argument.mid(equals + 1);
        QByteArray bytes = value.toUtf8();
        if (value.startsWith(u'@')) {
            QFile file(value.mid(1));
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(value.mid(1)));
                return 2;
            }
            bytes = file.readAll();
        }
        data->setData(type, bytes);
    }
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    // Told once the server has made us the owner.
    auto *poll = new QTimer(&app);
    QObject::connect(poll, &QTimer::timeout, [poll] {
        if (QGuiApplication::clipboard()->ownsClipboard()) {
            std::printf("offering\n");
            std::fflush(stdout);
            poll->stop();
        }
    });
    poll->start(10);
    return app.exec();
}
