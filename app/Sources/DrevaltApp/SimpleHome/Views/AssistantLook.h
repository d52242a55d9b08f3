#pragma once

#include <QColor>
#include <QLabel>
#include <QPixmap>
#include <QString>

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

// A line of plain text drawn in the assistant gradient while asked, else as a label draws it.
class AccentLabel final : public QLabel
{
public:
    using QLabel::QLabel;
    void setGradient(bool gradient);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_gradient = false;
};

} // namespace AssistantLook
