#pragma once

#include <optional>

#include <QColor>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include "JunkCurtain/Views/RichTextDocument.h"
#include "JunkCurtain/Views/RichTextEditor.h"
#include "JunkCurtain/Views/RichTextToolbar.h"

// A window that hosts a rich-text editor and its toolbar the way a form does: it owns the
// document, keeps the coordinator the editor hands over and forwards the toolbar's buttons
// to it (nothing while it has none). The link button inserts `linkAnswer` when one is set,
// standing in for the host's prompt.
class RichTextHost final : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RichTextHost)

public:
    explicit RichTextHost(bool transparent = false, const QString &placeholder = QStringLiteral("Describe it…"));
    ~RichTextHost() override;

    RichTextDocument *document() const;
    RichTextEditor *editor() const;
    RichTextToolbar *toolbar() const;
    // What the host holds; null until the editor handed it over.
    RichTextEditor::Coordinator *coordinator() const;

    // Shows the window, waits until it is exposed and the coordinator has arrived.
    bool showAndWait();
    // Selects [start, end) in the editor (a caret when they are equal).
    void select(int start, int end);

    struct LinkAnswer {
        QString url;
        QString label;
    };
    std::optional<LinkAnswer> linkAnswer;

    // A picture of one colour with a dark first column, so scaling shows in its pixels.
    static QImage picture(int width, int height, const QColor &colour);

private:
    RichTextDocument *m_document;
    RichTextEditor *m_editor;
    RichTextToolbar *m_toolbar;
    QPointer<RichTextEditor::Coordinator> m_coordinator;
};
