/*
 * Sizes a wrapped label from its longest line, then takes the height at that same width.
 */
#include "Foundation/Views/WrappedLabel.h"

#include <algorithm>

WrappedLabel::WrappedLabel(const QString &text, QWidget *parent)
    : QLabel(text, parent)
{
    setWordWrap(true);
}

int WrappedLabel::heightForWidth(int width) const
{
    // Capped so that a column of 600 asking a label limited to 300 gets the height of the
    // 300-pixel wrapping.
    return QLabel::heightForWidth(std::min(width, maximumWidth()));
}

QSize WrappedLabel::sizeHint() const
{
    int natural = 0;
    for (const QString &line : text().split(u'\n'))
        natural = std::max(natural, fontMetrics().horizontalAdvance(line));
    const QMargins margins = contentsMargins();
    natural += margins.left() + margins.right() + 2 * margin();
    const int width = std::clamp(natural, minimumWidth(), maximumWidth());
    return { width, heightForWidth(width) };
}
