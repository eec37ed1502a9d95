#include "ScreenshotPlan.h"

#include <algorithm>
#include <limits>

namespace converter {

void MarkOpenGroups(std::vector<PacketInfo>& packets) {
    const size_t count = packets.size();
    for (size_t k = 0; k < count; ++k) {
        if (!packets[k].key)
            continue;
        for (size_t j = k + 1; j < count && !packets[j].key && packets[k].entry; ++j) {
            if (packets[j].pts < packets[k].pts)
                packets[k].entry = false;
        }
    }
}

int64_t SecondAtOrAfter(int64_t pts, TimeBase timeBase) {
    // Times that stand for "none" or "for ever" pass unchanged, as in ffmpeg.
    if (pts == std::numeric_limits<int64_t>::min() || pts == std::numeric_limits<int64_t>::max())
        return pts;
    const __int128 units = __int128(pts) * timeBase.num;
    const __int128 den = timeBase.den;
    __int128 seconds = units / den;
    if (units % den != 0 && units > 0)
        ++seconds;
    return int64_t(seconds);
}

ScreenshotPlan PlanScreenshots(const std::vector<PacketInfo>& packets, TimeBase timeBase,
                               int64_t frameDuration, bool marksUnreferenced) {
    ScreenshotPlan plan;
    const size_t count = packets.size();
    // The frames in the order shown, and the end of the last of them.
    std::vector<int64_t> shown;
    bool any = false;
    int64_t last = 0;
    int64_t end = 0;
    for (const PacketInfo& p : packets) {
        if (p.discard)
            continue;
        shown.push_back(p.pts);
        if (!any || p.pts > last) {
            any = true;
            last = p.pts;
            const int64_t duration = p.duration > 0 ? p.duration : frameDuration;
            end = p.pts + std::max<int64_t>(duration, 0);
        }
    }
    std::sort(shown.begin(), shown.end());
    if (shown.empty()) {
        plan.reason = "it has no frame to show";
        return plan;
    }
    if (std::adjacent_find(shown.begin(), shown.end()) != shown.end()) {
        plan.reason = "two of its frames have the same time";
        return plan;
    }
    const int64_t firstSecond = SecondAtOrAfter(shown.front(), timeBase);
    const int64_t endSecond = SecondAtOrAfter(end, timeBase);
    if (endSecond - firstSecond > 10'000'000) {
        plan.reason = "its frames span more than ten million seconds";
        return plan;
    }
    for (int64_t second = firstSecond, i = 0; second < endSecond; ++second) {
        while (size_t(i) + 1 < shown.size() && SecondAtOrAfter(shown[size_t(i) + 1], timeBase) <= second)
            ++i;
        plan.pictures[shown[size_t(i)]].push_back(int(second - firstSecond + 1));
    }
    plan.total = size_t(std::max<int64_t>(0, endSecond - firstSecond));
    if (plan.total == 0) {
        plan.reason = "its frames reach no whole second";
        return plan;
    }

    // What each packet needs of the decoder, from the last packet back.
    // A packet that no picture needs is left out, keyframes too: a decoder
    // that starts afresh at the next entry does not miss it.
    plan.skip.assign(count, SkipLevel::Everything);
    bool pictureAhead = false;
    for (size_t k = count; k-- > 0;) {
        const bool wanted = !packets[k].discard && plan.pictures.count(packets[k].pts);
        pictureAhead = pictureAhead || wanted;
        if (wanted)
            plan.skip[k] = SkipLevel::Nothing;
        else if (pictureAhead)
            plan.skip[k] = marksUnreferenced ? SkipLevel::Unreferenced : SkipLevel::Nothing;
        if (packets[k].entry)
            pictureAhead = false;
    }

    // Stretches of at least MinimumShare decoded packets each, cut where
    // decoding can start afresh.
    plan.stretches = {0};
    size_t work = 0;
    for (const SkipLevel level : plan.skip)
        work += level == SkipLevel::Everything ? 0 : 1;
    for (size_t k = 0, sinceCut = 0, left = work; k < count; ++k) {
        if (packets[k].entry && sinceCut >= MinimumShare && left >= MinimumShare) {
            plan.stretches.push_back(k);
            sinceCut = 0;
        }
        const size_t decoded = plan.skip[k] == SkipLevel::Everything ? 0 : 1;
        sinceCut += decoded;
        left -= decoded;
    }
    plan.taken = true;
    return plan;
}

} // namespace converter
