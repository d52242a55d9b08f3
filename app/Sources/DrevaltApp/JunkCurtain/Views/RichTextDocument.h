#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QObject>
#include <QString>

class QTextDocument;
class RichTextStorage;

// The model behind a formatted-text editor: the live text the editor shows and edits, a
// published snapshot of it, the style flags a formatting toolbar lights up and whether the
// selection holds an image. It converts the text to HTML and to the RTFD container.
class RichTextDocument final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RichTextDocument)
    Q_PROPERTY(bool isBold READ isBold WRITE setIsBold NOTIFY isBoldChanged)
    Q_PROPERTY(bool isItalic READ isItalic WRITE setIsItalic NOTIFY isItalicChanged)
    Q_PROPERTY(bool isUnderline READ isUnderline WRITE setIsUnderline NOTIFY isUnderlineChanged)
    Q_PROPERTY(bool imageSelected READ imageSelected WRITE setImageSelected NOTIFY imageSelectedChanged)
    Q_PROPERTY(QString htmlString READ htmlString)

public:
    using Snapshot = std::shared_ptr<const QTextDocument>;

    explicit RichTextDocument(QObject *parent = nullptr);
    ~RichTextDocument() override;

    // A copy of the storage taken after each change; never written back.
    Snapshot attributedString() const;
    void setAttributedString(Snapshot snapshot);
    // A fresh copy of the whole storage, as hosts and the editor publish it.
    Snapshot copyOfStorage() const;

    // The live text; the same object for the document's lifetime.
    QTextDocument *textStorage() const;

    bool isBold() const;
    void setIsBold(bool on);
    bool isItalic() const;
    void setIsItalic(bool on);
    bool isUnderline() const;
    void setIsUnderline(bool on);
    bool imageSelected() const;
    void setImageSelected(bool on);

    // Whether the snapshot's text is empty once white space is trimmed; an image counts.
    bool isEmpty() const;
    // The storage as an HTML document in UTF-8; empty when the export fails.
    QString htmlString() const;
    // The storage as an RTFD container; nothing when the export fails.
    std::optional<QByteArray> rtfdData() const;
    // Replaces the storage with the container's content and publishes it; data that does not
    // read changes nothing.
    void loadRTFD(const QByteArray &data);

signals:
    void attributedStringChanged();
    void isBoldChanged();
    void isItalicChanged();
    void isUnderlineChanged();
    void imageSelectedChanged();

private:
    void assign(bool &member, bool on, void (RichTextDocument::*changed)());

    RichTextStorage *m_storage;
    Snapshot m_snapshot;
    bool m_isBold = false;
    bool m_isItalic = false;
    bool m_isUnderline = false;
    bool m_imageSelected = false;
};
