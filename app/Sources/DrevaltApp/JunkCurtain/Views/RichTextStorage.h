#pragma once

#include <QTextDocument>

// The live text of a rich-text document. Its pictures are only the ones added to it as
// resources: HTML pasted from other programs names files and addresses, and none of them is
// ever loaded.
class RichTextStorage final : public QTextDocument
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RichTextStorage)

public:
    explicit RichTextStorage(QObject *parent = nullptr);
    ~RichTextStorage() override;

protected:
    QVariant loadResource(int type, const QUrl &name) override;
};
