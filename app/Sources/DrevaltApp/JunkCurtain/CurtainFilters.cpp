/*
 * Holds the filter bar's rules over two sets that the caller owns. stateOf reads a button's state
 * from them, cycle moves the filter on to its next state, and filtered applies both sets to the
 * scraps. count and tooltip supply the button's hint.
 */
#include "JunkCurtain/CurtainFilters.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace CurtainFilters
{

const QList<JunkFilter> &offered()
{
    // Built once on the first call, so the returned reference stays valid for later callers.
    static const QList<JunkFilter> filters = [] {
        QList<JunkFilter> list = allJunkFilters();
        list.removeAll(JunkFilter::All);
        return list;
    }();
    return filters;
}

QString symbolOf(JunkFilter filter)
{
    switch (filter) {
    case JunkFilter::All:
        return u"tray"_s;
    case JunkFilter::Pinned:
        return u"pin.fill"_s;
    case JunkFilter::Clipboard:
        return u"doc.on.clipboard"_s;
    case JunkFilter::Notes:
        return u"square.and.pencil"_s;
    case JunkFilter::Media:
        return u"play.rectangle.on.rectangle"_s;
    case JunkFilter::Files:
        return u"paperclip"_s;
    case JunkFilter::Links:
        return u"link"_s;
    case JunkFilter::Text:
        return u"text.alignleft"_s;
    case JunkFilter::Rich:
        return u"textformat"_s;
    }
    // Reached only by a value outside the cases above, which gets an empty name.
    return {};
}

QString labelOf(JunkFilter filter)
{
    switch (filter) {
    case JunkFilter::All:
        return QObject::tr("All");
    case JunkFilter::Pinned:
        return QObject::tr("Pinned");
    case JunkFilter::Clipboard:
        return QObject::tr("Clipboard");
    case JunkFilter::Notes:
        return QObject::tr("Notes");
    case JunkFilter::Media:
        return QObject::tr("Media");
    case JunkFilter::Files:
        return QObject::tr("Files");
    case JunkFilter::Links:
        return QObject::tr("Links");
    case JunkFilter::Text:
        return QObject::tr("Text");
    case JunkFilter::Rich:
        return QObject::tr("Rich");
    }
    return {};
}

State stateOf(JunkFilter filter, const JunkFilterSet &only, const JunkFilterSet &hidden)
{
    if (only.contains(filter))
        return State::ShowingOnly;
    return hidden.contains(filter) ? State::Hiding : State::Off;
}

void cycle(JunkFilter filter, JunkFilterSet &only, JunkFilterSet &hidden)
{
    // The state is read once, before either set changes, so one click makes one step.
    switch (stateOf(filter, only, hidden)) {
    case State::ShowingOnly:
        // Moving the filter from one set to the other keeps it out of both at once; left in
        // `only`, it would still read as ShowingOnly and the cycle would stick.
        only.erase(filter);
        hidden.insert(filter);
        break;
    case State::Hiding:
        hidden.erase(filter);
        break;
    case State::Off:
        only.insert(filter);
        break;
    }
}

qsizetype count(JunkFilter filter, const QList<JunkItem> &items)
{
    // Counts over the list as given, without regard to the two sets, so the number depends on
    // which list the caller passes.
    return std::count_if(
        items.begin(), items.end(), [filter](const JunkItem &item) { return junkFilterMatches(filter, item); });
}

QString tooltip(JunkFilter filter, State state, qsizetype count)
{
    const QString label = labelOf(filter);
    // Tested before the state, so a filter without matches reads "Links · none yet" even while it
    // is showing only or hiding.
    if (count == 0)
        return label + QObject::tr(" · none yet");
    switch (state) {
    case State::Off:
        return label + u" · "_s + QString::number(count) + QObject::tr(" — click to show only");
    case State::ShowingOnly:
        // The label is lower-cased because it stands inside the phrase, as in "Showing only links
        // — click to hide it".
        return QObject::tr("Showing only ") + label.toLower() + QObject::tr(" — click to hide it");
    case State::Hiding:
        return QObject::tr("Hiding ") + label.toLower() + QObject::tr(" — click to clear");
    }
    return label;
}

QList<JunkItem> filtered(const QList<JunkItem> &items, const JunkFilterSet &only, const JunkFilterSet &hidden)
{
    const auto matchesAny = [](const JunkFilterSet &filters, const JunkItem &item) {
        return std::any_of(
            filters.begin(), filters.end(), [&item](JunkFilter filter) { return junkFilterMatches(filter, item); });
    };
    QList<JunkItem> kept;
    for (const JunkItem &item : items) {
        // The empty test is needed because any_of over an empty set is false, which would drop
        // every scrap when no filter is chosen.
        if (!only.empty() && !matchesAny(only, item))
            continue;
        // Hiding beats showing: a scrap that matches one filter in `only` and another in `hidden`
        // is left out.
        if (matchesAny(hidden, item))
            continue;
        kept.append(item);
    }
    return kept;
}

} // namespace CurtainFilters
