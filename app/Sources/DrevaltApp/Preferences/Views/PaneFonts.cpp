#include "Preferences/Views/PaneFonts.h"

#include "Platform/Views/MonospacedFont.h"

QFont monospacedPaneFont(SetupStyle::TextStyle style)
{
    const QFont sized = SetupStyle::font(style);
    QFont font = monospacedFont();
    if (sized.pixelSize() > 0)
        font.setPixelSize(sized.pixelSize());
    else
        font.setPointSizeF(sized.pointSizeF());
    return font;
}
