#pragma once

class QFont;
class QLabel;
class QString;
class QWidget;

// Labels of the Auto Rules window. Their texts come from disk and from the coordinator (paths,
// reasons, summaries), so they are always plain text, never read as markup.
namespace PlainLabel
{

QLabel *make(const QString &text, const QFont &font, QWidget *parent);
// The label's text in the secondary colour.
void setSecondary(QLabel *label);

} // namespace PlainLabel
