#include "SimpleHome/StatusHeadline.h"

#include "Notifications/StorageWarningMonitor.h"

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
        const SpaceThresholds judged = spaceThresholds(*status);
        if (judged.criticalGB >= free)
            return { Tone::Red,
                u"Your startup disk is almost full."_s,
                u"Run Quillo now to keep your Mac running smoothly."_s };
        if (judged.lowGB >= free)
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

StatusHeadline::SpaceThresholds StatusHeadline::spaceThresholds(const ServiceStatus &status)
{
    // Without the disk's size there is no share to hold the figures to.
    if (status.internalTotalGb <= 0)
        return { status.lowSpaceWarnGb, status.lowSpaceCriticalGb };
    StorageWarningMonitor::StorageThresholds configured;
    configured.warnGB = status.lowSpaceWarnGb;
    configured.criticalGB = status.lowSpaceCriticalGb;
    const StorageWarningMonitor::StorageThresholds judged =
        StorageWarningMonitor::effective(configured, status.internalTotalGb);
    return { judged.warnGB, judged.criticalGB };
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
