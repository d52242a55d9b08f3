#pragma once

#include <QPointer>
#include <QString>
#include <QTextEdit>

#include "JunkCurtain/Views/RichTextEditorCoordinator.h"

class QLineEdit;
class RichTextDocument;

// A scrolling text view on a RichTextDocument's storage, bordered or transparent, with a
// placeholder while the text is empty, a resize frame on a selected image and a small find
// field (Ctrl+F). Pasted or dropped pictures become attachments; pasted HTML loads nothing.
// The host gets the coordinator, which carries the formatting commands, from
// coordinatorReady() one turn of the event loop after the editor was made.
class RichTextEditor final : public QTextEdit
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RichTextEditor)

public:
    using Coordinator = RichTextEditorCoordinator;

    RichTextEditor(RichTextDocument *document, const QString &placeholder, bool transparent, QWidget *parent = nullptr);
    ~RichTextEditor() override;

    Coordinator *coordinator() const;
    bool isTransparent() const;
    QLineEdit *findField() const;

signals:
    void coordinatorReady(RichTextEditorCoordinator *coordinator);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void showFindField();
    void findNext();
    void placeFindField();

    QPointer<RichTextDocument> m_document;
    Coordinator *m_coordinator;
    bool m_transparent;
    QLineEdit *m_findField;
};
