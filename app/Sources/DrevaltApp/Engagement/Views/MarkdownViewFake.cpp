/*
 * Shows Markdown source unrendered in a read-only text pane that fills the widget; setMarkdown
 * replaces the whole text and shownText reads it back from the same pane.
 */
#include "Engagement/Views/MarkdownViewFake.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MarkdownViewFake::MarkdownViewFake(QWidget *parent)
    : MarkdownView(parent)
    , m_text(new QPlainTextEdit(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_text->setObjectName(u"markdownText"_s);
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    // A bar that is always present keeps the wrap width the same for short and long texts.
    m_text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // About the page margins of the real view (24 across, 18 up and down).
    m_text->document()->setDocumentMargin(20);
    layout->addWidget(m_text);
}

void MarkdownViewFake::setMarkdown(const QString &text)
{
    // Set as plain text, so marks such as # and * appear as typed.
    m_text->setPlainText(text);
}

QString MarkdownViewFake::shownText() const
{
    return m_text->toPlainText();
}
