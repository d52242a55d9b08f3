#pragma once

#include <QWidget>

// A Markdown document shown as a scrolling page: headings, lists, code, tables, images,
// rules and links.
class MarkdownView : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MarkdownView)

public:
    using QWidget::QWidget;
    ~MarkdownView() override = default;

    virtual void setMarkdown(const QString &text) = 0;
    // The text the view shows, without its markup.
    virtual QString shownText() const = 0;
};
