/*
 * Gives its base a "Help: " title and a constructor-like description of the inputs, writing an
 * empty subdirectory as nil.
 */
#include "Engagement/Views/HelpWindowViewFake.h"

using namespace Qt::StringLiterals;

HelpWindowViewFake::HelpWindowViewFake(const QString &name, const QString &subdirectory, QWidget *parent)
    : NeighbourViewFake(u"Help: "_s + name,
        u"HelpWindowView(name: "_s + name + u", subdirectory: "_s + (subdirectory.isEmpty() ? u"nil"_s : subdirectory)
            + u")"_s,
        parent)
{
}
