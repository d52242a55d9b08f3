#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

class ImageHandleOverlay;
class QTextCharFormat;
class QTextEdit;
class RichTextDocument;

// The rich-text editor's delegate and the carrier of its formatting commands: it publishes a
// snapshot after each edit, keeps the document's style flags and image selection in step with
// the selection, lays out the placeholder and frames a selected image with the resize overlay.
// Every operation does nothing once the text view is gone.
class RichTextEditorCoordinator final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RichTextEditorCoordinator)

public:
    // Font symbolic traits, as bit values.
    enum class FontTrait : unsigned { Italic = 1, Bold = 2 };

    static constexpr int kBaseFontSize = 13;
    static constexpr qreal kInsetWidth = 6;
    static constexpr qreal kInsetHeight = 8;
    // The text starts this far inside the inset, where the placeholder starts too.
    static constexpr qreal kLinePadding = 5;
    static constexpr qreal kMaxInsertedImageWidth = 360;
    static constexpr qreal kMinImageWidth = 40;

    explicit RichTextEditorCoordinator(RichTextDocument *document, QObject *parent = nullptr);
    ~RichTextEditorCoordinator() override;

    RichTextDocument *document() const;
    QTextEdit *textView() const;
    // Puts the coordinator on the text view that shows its document's storage and installs
    // the placeholder.
    void attach(QTextEdit *textView, const QString &placeholder);

    QString placeholder() const;
    // The placeholder's frame in the text view's viewport, and whether it shows.
    QRectF placeholderRect() const;
    bool isPlaceholderVisible() const;
    // The resize overlay; null until an image was first selected.
    ImageHandleOverlay *imageOverlay() const;

    // Handlers the text view's signals reach.
    void textDidChange();
    void textViewDidChangeSelection();
    void textViewBoundsChanged();

    void refreshStyleFlags();
    void refreshImageSelection();
    void updatePlaceholderVisibility();
    // The bounding rectangle of the glyphs of [start, end) in viewport coordinates.
    std::optional<QRectF> imageRect(int start, int end) const;

    // Formatting commands, at the selection or, at a caret, in the typing format.
    void toggleTrait(FontTrait trait);
    void toggleUnderline();
    void applyMonospace();
    void resetFont();
    void insertLink(const QString &url, const std::optional<QString> &label = std::nullopt);
    void insertImage(const QImage &image);
    void prefixSelectedLines(const QString &prefix);
    void numberSelectedLines();
    void resizeSelectedImage(std::optional<qreal> width);

    // The font runs take without any of their own.
    static QTextCharFormat baseFontFormat();

private:
    // Changes the format of each run of [start, end) in one edit; a change that returns
    // false leaves its run as it was.
    using RunChange = std::function<bool(QTextCharFormat &)>;
    void rewriteRuns(int start, int end, const RunChange &change);
    // The selection's runs, published afterwards; at a caret the typing format.
    void changeSelectionOrTyping(const std::function<void(QTextCharFormat &)> &change);
    void publish();
    void layoutPlaceholder();
    void setFontOverSelection(const QTextCharFormat &font);
    void numberLines(const std::optional<QString> &prefix);
    ImageHandleOverlay *makeImageOverlay(QWidget *parent);

    QPointer<RichTextDocument> m_document;
    QPointer<QTextEdit> m_textView;
    QString m_placeholder;
    QRectF m_placeholderRect;
    bool m_placeholderVisible = false;
    bool m_placeholderInstalled = false;
    QPointer<ImageHandleOverlay> m_imageOverlay;
    int m_commandDepth = 0;
};
