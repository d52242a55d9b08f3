/*
 * Makes plain-text labels and recolours existing ones.
 */
#include "CleanupRules/Views/PlainLabel.h"

#include <QLabel>

#include "Inspector/Views/InspectorPalette.h"

namespace PlainLabel
{

QLabel *make(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

void setSecondary(QLabel *label)
{
    // Works on a copy of the label's palette and replaces WindowText alone, so its other colours
    // stay as they were.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, InspectorPalette::secondary(label));
    label->setPalette(palette);
}

} // namespace PlainLabel
