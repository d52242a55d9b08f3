#include "Drives/Views/DrivesStyle.h"

#include <QFrame>
#include <QLabel>
#include <QProgressBar>

#include "Inspector/Views/InspectorPalette.h"

using namespace Qt::StringLiterals;
using Tone = DriveSelectorModel::Tone;

namespace DrivesStyle
{

QColor toneColour(Tone tone, const QWidget *widget)
{
    switch (tone) {
    case Tone::Green:
        return InspectorPalette::green();
    case Tone::Orange:
        return InspectorPalette::orange();
    case Tone::Red:
        return InspectorPalette::red();
    case Tone::Secondary:
        break;
    }
    return InspectorPalette::secondary(widget);
}

QColor verdictBackground(const QString &verdict, const QWidget *widget)
{
    const Tone tone = DriveSelectorModel::verdictTone(verdict);
    if (tone == Tone::Secondary)
        return controlBackground(widget);
    return InspectorPalette::faded(toneColour(tone, widget), tone == Tone::Green ? 0.06 : 0.08);
}

QColor controlBackground(const QWidget *widget)
{
    return widget->palette().color(QPalette::Base);
}

QColor driveTint(const Drive &drive, const QWidget *widget)
{
    return DriveSelectorModel::iconUsesAccent(drive) ? InspectorPalette::accent(widget)
                                                     : InspectorPalette::secondary(widget);
}

QFrame *card(const QString &name, const QColor &fill, int radius, QWidget *parent)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setStyleSheet(u"QFrame#%1 { background-color: %2; border-radius: %3px; }"_s.arg(
        name, InspectorPalette::css(fill), QString::number(radius)));
    return frame;
}

QLabel *text(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    return label;
}

QProgressBar *busy(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(28, 8);
    return bar;
}

void retire(QWidget *widget)
{
    // Out of the tree at once, so no lookup finds it; deleted once its own events are done.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

} // namespace DrivesStyle
