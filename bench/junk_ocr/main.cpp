// Reads 50 rendered screenshots (at most 2400 px) with TextRecognizer and with the tesseract
// program run as `tesseract <img> - --oem 1 --psm 3 -c load_system_dawg=0 -c
// load_freq_dawg=0` on the same files, in one run, and prints the ratio of the times and the
// share of words both found. Goal: ratio at most 1, the same words.
#include <cstdio>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include "Platform/TextRecognizer.h"
#include "Support/BenchTiming.h"

using namespace Qt::StringLiterals;

namespace
{

constexpr int kScreenshots = 50;

const QStringList kWords { u"invoice"_s, u"receipt"_s, u"total"_s, u"meeting"_s, u"agenda"_s, u"Friday"_s,
    u"parking"_s, u"ticket"_s, u"coffee"_s, u"delivery"_s, u"address"_s, u"station"_s, u"platform"_s, u"order"_s,
    u"number"_s, u"account"_s, u"balance"_s, u"transfer"_s, u"password"_s, u"reminder"_s };

// A screenshot of a few lines of text; sizes run from a phone's to a large monitor's.
QString render(const QString &folder, int index)
{
    static const QList<QSize> sizes { QSize(1170, 2532), QSize(1280, 800), QSize(1920, 1080), QSize(2400, 1350) };
    const QSize size = sizes[index % sizes.size()];
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(u"DejaVu Sans"_s);
    // Size and font both follow index % 4, so they stay paired: 1170x2532 goes with 26 px,
    // 2400x1350 with 38 px. The lowest baseline, 120 + 7 * 76 = 652, still fits its image.
    font.setPixelSize(26 + index % 4 * 4);
    painter.setFont(font);
    painter.setPen(QColor(20, 20, 20));
    for (int line = 0; line < 8; ++line) {
        QStringList words;
        for (int w = 0; w < 5; ++w)
            words.append(kWords[(index * 7 + line * 5 + w) % kWords.size()]);
        words.append(QString::number(index * 100 + line));
        painter.drawText(80, 120 + line * font.pixelSize() * 2, words.join(u' '));
    }
    painter.end();
    const QString path = folder + u"/shot-%1.png"_s.arg(index, 2, 10, QChar(u'0'));
    image.save(path, "PNG");
    return path;
}

// As a set, a repeated word counts once and layout is ignored, but case and punctuation still
// matter: "total" and "total." are two words.
QSet<QString> wordsOf(const QString &text)
{
    static const QRegularExpression blanks(u"\\s+"_s);
    const QStringList list = text.split(blanks, Qt::SkipEmptyParts);
    return QSet<QString>(list.begin(), list.end());
}

} // namespace

int main(int argc, char **argv)
{
    // The platform is chosen when QGuiApplication is constructed, so this must come first. It lets
    // the run do without a display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir work;
    QStringList files;
    for (int i = 0; i < kScreenshots; ++i)
        files.append(render(work.path(), i));

    // Created once, before the clock starts, so its set-up is not in our time; the peer's time
    // includes starting a process for each file.
    auto recognizer = TextRecognizer::create();
    if (!recognizer) {
        std::fprintf(stderr, "the English recognition data is missing\n");
        return 1;
    }
    QList<QSet<QString>> ourWords;
    auto start = BenchTiming::Clock::now();
    for (const QString &file : files)
        ourWords.append(wordsOf(recognizer->recognizeFile(file)));
    const double ours = BenchTiming::secondsSince(start);

    QList<QSet<QString>> peerWords;
    start = BenchTiming::Clock::now();
    for (const QString &file : files) {
        QProcess process;
        process.start(u"tesseract"_s, { file, u"-"_s, u"--oem"_s, u"1"_s, u"--psm"_s, u"3"_s, u"-c"_s,
                                          u"load_system_dawg=0"_s, u"-c"_s, u"load_freq_dawg=0"_s });
        // Also false when the program could not be started. Stopping here keeps both lists at one
        // entry per screenshot, which the indexing below relies on.
        if (!process.waitForFinished(-1) || process.exitCode() != 0) {
            std::fprintf(stderr, "tesseract failed on %s\n", qPrintable(file));
            return 1;
        }
        peerWords.append(wordsOf(QString::fromUtf8(process.readAllStandardOutput())));
    }
    const double peer = BenchTiming::secondsSince(start);

    // Sums of intersections and unions per screenshot. {invoice, total} against {invoice, tota1}
    // gives both 1 and either 3. Perfect reading gives 20 words and 8 numbers per image, 1400 in
    // all.
    qsizetype both = 0;
    qsizetype either = 0;
    for (int i = 0; i < kScreenshots; ++i) {
        both += (ourWords[i] & peerWords[i]).size();
        either += (ourWords[i] | peerWords[i]).size();
    }
    std::printf("junk_ocr: %d screenshots\n", kScreenshots);
    std::printf("  TextRecognizer      %.2f s\n", ours);
    std::printf("  tesseract program   %.2f s\n", peer);
    std::printf("  ratio (ours / tesseract)  %.2f (goal <= 1)\n", ours / peer);
    // With no words from either side the share is printed as 100, which avoids dividing by zero.
    std::printf("  words both found    %.1f%% of %lld\n", either ? 100.0 * double(both) / double(either) : 100.0,
        static_cast<long long>(either));
    return 0;
}
