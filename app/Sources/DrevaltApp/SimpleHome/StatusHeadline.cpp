#include "SimpleHome/StatusHeadline.h"

using namespace Qt::StringLiterals;

StatusHeadline StatusHeadline::of(bool serviceInstalled, bool serviceLoaded, const std::optional<ServiceStatus> &status)
{
    if (!serviceInstalled || !serviceLoaded || !status)
        return { Tone::Secondary, u"Getting set up\u2026"_s, u"Velmora is starting."_s };
    if (status->paused)
        return {
            Tone::Orange, u"Automatic actions are paused."_s, u"Resume them in the advanced view when you're ready."_s
        };
    if (status->mounted && status->markerOk) {
        const std::int64_t free = status->internalFreeGb;
        if (status->lowSpaceCriticalGb >= free)
            return { Tone::Red,
                u"Your startup disk is almost full."_s,
                u"Run Quillo now to keep your Mac running smoothly."_s };
        if (status->lowSpaceWarnGb >= free)
            return { Tone::Orange,
                u"Your startup disk is getting full."_s,
                u"A quick Quillo will give you room to breathe."_s };
        return { Tone::Green,
            u"Your Mac is in good shape."_s,
            u"Everything's running smoothly. Run Quillo any time to tidy up."_s };
    }
    return { Tone::Red,
        u"Your external drive isn't connected."_s,
        u"Plug it back in, or set one up to start freeing space."_s };
}

StatusHeadline::Texts StatusHeadline::texts(
    const StatusHeadline &headline, const std::optional<Recommendation> &rec, bool loaded)
{
    if (rec)
        return { rec->title, rec->detail };
    if (loaded)
        return { headline.title, headline.detail };
    return { u"Checking your Mac\u2026"_s, u"One moment while I look at your storage."_s };
}
