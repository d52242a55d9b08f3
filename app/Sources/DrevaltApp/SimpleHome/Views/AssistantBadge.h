#pragma once

#include <QPointF>
#include <QString>

class QPainter;

// The small round badge on the care button's orb that marks the routine as the assistant's
// work: a turning symbol on a disc with a white ring, a violet glow that breathes and a soft
// drop shadow. The sparkles on blue, or the on-device model's symbol on its gradient while that
// model can be used. Drawn by the button, which gives it the angle and the breath of the frame.
class AssistantBadge
{
public:
    enum class Face { Sparkles, OnDeviceModel };

    // Where the badge's centre sits from the orb's, y downwards, and its disc.
    static constexpr QPointF kOffset { 56, -56 };
    static constexpr double kSide = 35;
    static constexpr auto kHelp = u"Powered by Apple Intelligence";

    // The on-device model's face only while that model can be used.
    static Face currentFace();
    static QString symbolName(Face face);

    // `angle` in degrees, clockwise; `breath` from 0 (at rest) to 1 (fully breathed in).
    static void paint(QPainter &painter, const QPointF &centre, Face face, double angle, double breath);
};
