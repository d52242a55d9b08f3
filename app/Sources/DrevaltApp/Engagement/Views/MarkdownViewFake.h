#pragma once

#include "Engagement/Views/MarkdownView.h"

class QPlainTextEdit;

// Stands in until the Markdown renderer is built: the text as it is, read-only, in a
// scrolling pane.
class MarkdownViewFake final : public MarkdownView
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MarkdownViewFake)

public:
    explicit MarkdownViewFake(QWidget *parent = nullptr);

    void setMarkdown(const QString &text) override;
    QString shownText() const override;

private:
    QPlainTextEdit *m_text = nullptr;
};
