#include "Platform/TextRecognizer.h"

#include <clocale>
#include <locale.h>
#include <string>
#include <vector>

#include <tesseract/baseapi.h>

#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

// tesseract parses numbers with the C library and needs the "C" numeric locale; this sets
// it for the calling thread only, for as long as the guard lives.
class CNumericLocale
{
public:
    CNumericLocale()
        : m_c(newlocale(LC_NUMERIC_MASK, "C", duplocale(uselocale(nullptr))))
        , m_previous(m_c != nullptr ? uselocale(m_c) : nullptr)
    {
    }
    ~CNumericLocale()
    {
        if (m_c != nullptr) {
            uselocale(m_previous);
            freelocale(m_c);
        }
    }
    CNumericLocale(const CNumericLocale &) = delete;
    CNumericLocale &operator=(const CNumericLocale &) = delete;

private:
    locale_t m_c;
    locale_t m_previous;
};

} // namespace

struct TextRecognizer::Engine {
    tesseract::TessBaseAPI api;
};

TextRecognizer::TextRecognizer(std::unique_ptr<Engine> engine)
    : m_engine(std::move(engine))
{
}

TextRecognizer::~TextRecognizer()
{
    if (m_engine) {
        CNumericLocale locale;
        m_engine->api.End();
    }
}

std::unique_ptr<TextRecognizer> TextRecognizer::create()
{
    CNumericLocale locale;
    auto engine = std::make_unique<Engine>();
    // The word lists only take effect when set at start-up.
    const std::vector<std::string> names { "load_system_dawg", "load_freq_dawg" };
    const std::vector<std::string> values { "0", "0" };
    if (engine->api.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) != 0) {
        SystemLog::write(u"Text recognition: the English data cannot be loaded"_s);
        return nullptr;
    }
    engine->api.SetPageSegMode(tesseract::PSM_AUTO);
    return std::unique_ptr<TextRecognizer>(new TextRecognizer(std::move(engine)));
}

QString TextRecognizer::recognize(const QImage &image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return QString();
    QImage gray = image;
    if (gray.width() > kMaxSide || gray.height() > kMaxSide)
        gray = gray.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Transparent areas read as white paper.
    if (gray.hasAlphaChannel()) {
        QImage flat(gray.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        const QImage argb = gray.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            const auto *in = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            auto *out = reinterpret_cast<QRgb *>(flat.scanLine(y));
            for (int x = 0; x < argb.width(); ++x) {
                const int a = qAlpha(in[x]);
                auto blend = [a](int c) { return (c * a + 255 * (255 - a)) / 255; };
                out[x] = qRgb(blend(qRed(in[x])), blend(qGreen(in[x])), blend(qBlue(in[x])));
            }
        }
        gray = flat;
    }
    gray = gray.convertToFormat(QImage::Format_Grayscale8);
    CNumericLocale locale;
    m_engine->api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    char *raw = m_engine->api.GetUTF8Text();
    const QString text = raw != nullptr ? QString::fromUtf8(raw) : QString();
    delete[] raw;
    m_engine->api.Clear();
    static const QRegularExpression blanks(u"\\s+"_s);
    return text.split(blanks, Qt::SkipEmptyParts).join(u' ');
}

QString TextRecognizer::recognizeFile(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return QString();
    // Decoded straight at the reading size, so a huge picture never unpacks whole.
    if (size.width() > kMaxSide || size.height() > kMaxSide)
        reader.setScaledSize(size.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio));
    const QImage image = reader.read();
    if (image.isNull())
        return QString();
    return recognize(image);
}
