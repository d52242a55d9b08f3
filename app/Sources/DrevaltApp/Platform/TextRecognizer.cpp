/*
 * Reads English text from pictures with a tesseract engine whose functions are looked up at run
 * time. create() resolves the functions, starts an engine and gives null if either step fails.
 * recognizeFile() decodes a file at a bounded size and hands it to recognize(), which flattens the
 * picture to grey, runs the engine and joins the words with single spaces. The image and its
 * results live in the one engine between those steps, so calls on the same object must not
 * overlap.
 */
#include "Platform/TextRecognizer.h"

#include <clocale>
#include <locale.h>
#include <optional>

#include <tesseract/capi.h>
#include <tesseract/version.h>

#include <QImage>
#include <QImageReader>
#include <QRegularExpression>

#include "Platform/LibraryFunctions.h"
#include "Platform/SystemLog.h"

using namespace Qt::StringLiterals;

namespace
{

// tesseract parses numbers with the C library and needs the "C" numeric locale; this sets
// it for the calling thread only, for as long as the guard lives.
class CNumericLocale
{
public:
    // Copies the thread's current locale and replaces only its numeric part, so text and other
    // categories keep their settings. On success newlocale takes over the copy, leaving one object
    // to free. If it fails, the guard changes nothing.
    CNumericLocale()
        : m_c(newlocale(LC_NUMERIC_MASK, "C", duplocale(uselocale(nullptr))))
        , m_previous(m_c != nullptr ? uselocale(m_c) : nullptr)
    {
    }
    ~CNumericLocale()
    {
        if (m_c != nullptr) {
            // The old locale goes back first: freeing one that is still in use by the thread is
            // undefined.
            uselocale(m_previous);
            freelocale(m_c);
        }
    }
    CNumericLocale(const CNumericLocale &) = delete;
    CNumericLocale &operator=(const CNumericLocale &) = delete;

private:
    // Must stay declared before m_previous, whose initialiser reads it.
    locale_t m_c;
    locale_t m_previous;
};

// libtesseract's C functions, from the library opened at the first recogniser (few processes
// ever read a picture).
struct Tesseract {
    // decltype only takes the type from the header and does not evaluate the name, so these
    // members create no link-time need for the library.
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPIInit4) init = nullptr;
    decltype(&TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
    decltype(&TessBaseAPISetImage) setImage = nullptr;
    decltype(&TessBaseAPIGetUTF8Text) utf8Text = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;
    decltype(&TessBaseAPIClear) clear = nullptr;
    decltype(&TessBaseAPIEnd) end = nullptr;

    // Null when the library or one of its functions is missing.
    static const Tesseract *get()
    {
        // Runs once, on the first call from any thread. A failure is remembered too, so it is
        // logged once and not tried again.
        static const std::optional<Tesseract> loaded = []() -> std::optional<Tesseract> {
            LibraryFunctions library(u"tesseract"_s, TESSERACT_MAJOR_VERSION);
            Tesseract api;
            library.resolve(api.create, "TessBaseAPICreate");
            library.resolve(api.destroy, "TessBaseAPIDelete");
            library.resolve(api.init, "TessBaseAPIInit4");
            library.resolve(api.setPageSegMode, "TessBaseAPISetPageSegMode");
            library.resolve(api.setImage, "TessBaseAPISetImage");
            library.resolve(api.utf8Text, "TessBaseAPIGetUTF8Text");
            library.resolve(api.deleteText, "TessDeleteText");
            library.resolve(api.clear, "TessBaseAPIClear");
            library.resolve(api.end, "TessBaseAPIEnd");
            if (!library.complete()) {
                SystemLog::write(u"Text recognition: the engine cannot be loaded: "_s + library.errorString());
                return std::nullopt;
            }
            return api;
        }();
        return loaded ? &*loaded : nullptr;
    }
};

} // namespace

// Owns the API handle. Its destructor also covers the early returns in create(), where the handle
// may be null or its start-up may have failed.
struct TextRecognizer::Engine {
    explicit Engine(const Tesseract &functions)
        : library(functions)
        , api(functions.create())
    {
    }
    ~Engine()
    {
        if (api != nullptr)
            library.destroy(api);
    }
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    const Tesseract &library;
    TessBaseAPI *api;
};

TextRecognizer::TextRecognizer(std::unique_ptr<Engine> engine)
    : m_engine(std::move(engine))
{
}

TextRecognizer::~TextRecognizer()
{
    if (m_engine) {
        CNumericLocale locale;
        // Ends the session while the handle is still valid; m_engine is destroyed after this body
        // and then deletes the handle.
        m_engine->library.end(m_engine->api);
    }
}

std::unique_ptr<TextRecognizer> TextRecognizer::create()
{
    const Tesseract *functions = Tesseract::get();
    if (functions == nullptr)
        return nullptr;
    // Declared before `engine`, so that on a failed start the engine is destroyed while the "C"
    // locale is still in force.
    CNumericLocale locale;
    auto engine = std::make_unique<Engine>(*functions);
    if (engine->api == nullptr)
        return nullptr;
    // The word lists only take effect when set at start-up.
    char systemWords[] = "load_system_dawg";
    // These are writable arrays because the C function takes char **, not pointers to constant
    // text.
    char frequentWords[] = "load_freq_dawg";
    char off[] = "0";
    char *names[] = { systemWords, frequentWords };
    char *values[] = { off, off };
    // The null data path leaves tesseract to find its data folder itself. The 2 is the length of
    // `names` and `values` and must change with them.
    if (functions->init(engine->api, nullptr, "eng", tesseract::OEM_LSTM_ONLY, nullptr, 0, names, values, 2, false)
        != 0) {
        SystemLog::write(u"Text recognition: the English data cannot be loaded"_s);
        return nullptr;
    }
    functions->setPageSegMode(engine->api, tesseract::PSM_AUTO);
    return std::unique_ptr<TextRecognizer>(new TextRecognizer(std::move(engine)));
}

QString TextRecognizer::recognize(const QImage &image)
{
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return QString();
    QImage gray = image;
    // Only shrinks; a picture within the limit keeps its size.
    if (gray.width() > kMaxSide || gray.height() > kMaxSide)
        gray = gray.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Transparent areas read as white paper.
    if (gray.hasAlphaChannel()) {
        QImage flat(gray.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        // Not the premultiplied format: the blend below multiplies by alpha itself.
        const QImage argb = gray.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < argb.height(); ++y) {
            const auto *in = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
            auto *out = reinterpret_cast<QRgb *>(flat.scanLine(y));
            for (int x = 0; x < argb.width(); ++x) {
                const int a = qAlpha(in[x]);
                // Mixes one channel with white by its alpha: c = 100 at a = 128 gives (12800 +
                // 32385) / 255 = 177. Alpha 0 gives 255 and alpha 255 leaves c unchanged.
                auto blend = [a](int c) { return (c * a + 255 * (255 - a)) / 255; };
                out[x] = qRgb(blend(qRed(in[x])), blend(qGreen(in[x])), blend(qBlue(in[x])));
            }
        }
        gray = flat;
    }
    gray = gray.convertToFormat(QImage::Format_Grayscale8);
    CNumericLocale locale;
    const Tesseract &functions = m_engine->library;
    // One byte per pixel, but rows are padded to a multiple of four bytes, so the row length is
    // passed apart from the width: 101 pixels take 104 bytes.
    functions.setImage(m_engine->api, gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    char *raw = functions.utf8Text(m_engine->api);
    const QString text = raw != nullptr ? QString::fromUtf8(raw) : QString();
    // The text was copied into a QString above; the buffer belongs to tesseract's allocator and
    // must go back through its own function.
    functions.deleteText(raw);
    // Drops the image and its results but keeps the loaded language data, so the next call needs
    // no new start-up.
    functions.clear(m_engine->api);
    static const QRegularExpression blanks(u"\\s+"_s);
    return text.split(blanks, Qt::SkipEmptyParts).join(u' ');
}

QString TextRecognizer::recognizeFile(const QString &path)
{
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // Asks for the size before decoding. A file whose size cannot be told, such as a missing one,
    // ends here with empty text.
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
