/*
 * Builds the fixed list of actions and derives the word list from it, so an added action appears
 * in both.
 */
#include "Foundation/DesktopActions.h"

#include <QStringList>

using namespace Qt::StringLiterals;

namespace DesktopActions
{

QList<Action> actions()
{
    return {
        { u"open"_s, u"Open Velmora"_s },
        { u"transfers"_s, u"Transfers…"_s },
        { u"remotes"_s, u"Cloud Accounts…"_s },
        { u"charts"_s, u"Storage Charts…"_s },
        { u"issues"_s, u"Background Activity…"_s },
        { u"settings"_s, u"Settings…"_s },
    };
}

QStringList words()
{
    // kReopen has no entry in actions(), so it is put in separately.
    QStringList words { QString::fromUtf16(kReopen) };
    for (const Action &action : actions())
        words.append(action.word);
    return words;
}

} // namespace DesktopActions
