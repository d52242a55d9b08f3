#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

class QLabel;

// How the ask bar and the conversation stand for the assistant: the on-device model's
// symbol, name line and gradient while that model is usable, the plain ones otherwise.
// Decided afresh at every drawing, so older rows follow the model's state as it is now.
namespace AssistantLook
{

bool modelUsable();
// "apple.intelligence" while usable, else "sparkles".
QString symbolName(bool usable);
// "Powered by Apple Intelligence" while usable, else "On-device assistant".
QString subtitle(bool usable);
// A symbol `side` pixels square in the assistant gradient, or in `colour`.
QPixmap symbol(const QString &name, int side, bool gradient, const QColor &colour, qreal devicePixelRatio);

class AccentLabel;

// The assistant's symbol beside "Quillo" over its subtitle.
class NameBadge final : public QWidget
{
public:
    struct Style {
        int symbolSide;
        double nameSize;
        // The symbol's colour while the model is not usable.
        QColor symbolColour;
    };

    NameBadge(const Style &style, QWidget *parent);
    // Takes the model's state as it is now.
    void refresh();

private:
    Style m_style;
    QLabel *m_symbol = nullptr;
    AccentLabel *m_name = nullptr;
    QLabel *m_subtitle = nullptr;
};

} // namespace AssistantLook
