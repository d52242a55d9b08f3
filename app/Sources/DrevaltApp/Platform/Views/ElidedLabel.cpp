/*
 * Keeps the full text apart from the cut text that QLabel shows, and cuts anew from the full one
 * at each text change and resize.
 */
#include "Platform/Views/ElidedLabel.h"

#include <QResizeEvent>

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QWidget *parent)
    : QLabel(parent)
    , m_mode(mode)
{
    setTextFormat(Qt::PlainText);
    // The text's width makes no demand on the layout, so the label can shrink below it.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString &text)
{
    m_full = text;
    setAccessibleName(text);
    elide();
}

const QString &ElidedLabel::fullText() const
{
    return m_full;
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide()
{
    QString oneLine = m_full;
    for (QChar &c : oneLine) {
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    setText(fontMetrics().elidedText(oneLine, m_mode, std::max(width(), 1)));
}
