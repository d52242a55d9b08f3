#pragma once

#include <memory>

#include <QString>

class QImage;

// Reads printed English text out of pictures: libtesseract's LSTM engine with automatic page
// layout and its word lists off, so what is read is what stands in the picture. One
// recogniser is used by one thread at a time.
class TextRecognizer
{
public:
    // Longest side a picture is scaled down to before reading.
    static constexpr int kMaxSide = 2400;

    // None when the engine or its English data cannot be loaded.
    static std::unique_ptr<TextRecognizer> create();
    ~TextRecognizer();

    // The words found, in reading order, joined with single spaces; empty for no text.
    QString recognize(const QImage &image);
    // The same for a picture file; empty when it cannot be decoded.
    QString recognizeFile(const QString &path);

private:
    struct Engine;
    explicit TextRecognizer(std::unique_ptr<Engine> engine);
    std::unique_ptr<Engine> m_engine;
};
