#include "ScreenshotPlan.h"

#include <algorithm>
#include <limits>

namespace converter {

std::vector<NalUnit> NalUnits(const uint8_t* data, size_t size, const uint8_t* header, size_t headerSize,
                              bool hevc, bool untilPicture) {
    std::vector<NalUnit> units;
    // The unit's header at data[i], whole in the packet.
    const auto unitAt = [&](size_t i) {
        if (!hevc)
            return NalUnit{data[i] & 0x1f, 0, (data[i] >> 5) & 3};
        return NalUnit{(data[i] >> 1) & 0x3f, (data[i + 1] & 7) - 1, 0};
    };
    const auto isPicture = [&](NalUnit u) { return hevc ? u.type < 32 : u.type >= 1 && u.type <= 5; };
    // A configuration record, as ffmpeg's decoders tell one from start codes.
    const bool record = hevc ? headerSize > 3 && (header[0] != 0 || header[1] != 0 || header[2] > 1)
                             : headerSize >= 7 && header[0] == 1;
    if (!record) {
        const size_t unitHeader = hevc ? 2 : 1;
        for (size_t i = 0; i + 2 + unitHeader < size; ++i) {
            if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
                units.push_back(unitAt(i + 3));
                if (untilPicture && isPicture(units.back()))
                    break;
                i += 2;
            }
        }
        return units;
    }
    const size_t lengthSize = !hevc ? (header[4] & 3) + 1 : headerSize >= 22 ? (header[21] & 3) + 1 : 4;
    for (size_t i = 0; i + lengthSize < size;) {
        size_t length = 0;
        for (size_t b = 0; b < lengthSize; ++b)
            length = (length << 8) | data[i + b];
        i += lengthSize;
        if (length == 0 || length > size - i || (hevc && length < 2))
            break;
        units.push_back(unitAt(i));
        if (untilPicture && isPicture(units.back()))
            break;
        i += length;
    }
    return units;
}

bool UnreferencedPicture(const std::vector<NalUnit>& units, bool hevc) {
    bool slice = false;
    for (const NalUnit& u : units) {
        // HEVC: TRAIL_N, TSA_N, STSA_N, RADL_N, RASL_N; AUD, FD. H.264: a
        // slice or a partition of one; AUD, filler.
        const bool unreferencedSlice =
            hevc ? u.type <= 8 && u.type % 2 == 0 : u.type >= 1 && u.type <= 4 && u.refIdc == 0;
        const bool neutral = hevc ? u.type == 35 || u.type == 38 : u.type == 9 || u.type == 12;
        if (!unreferencedSlice && !neutral)
            return false;
        slice = slice || unreferencedSlice;
    }
    return slice;
}

void MarkOpenGroups(std::vector<PacketInfo>& packets, bool leadingPicturesApart) {
    const size_t count = packets.size();
    for (size_t k = 0; k < count; ++k) {
        if (!packets[k].key || !packets[k].entry)
            continue;
        // The leading pictures come first, then those shown after it alone.
        size_t j = k + 1;
        while (j < count && !packets[j].key && packets[j].pts < packets[k].pts)
            ++j;
        const bool leading = j > k + 1;
        bool inOrder = true;
        for (; j < count && !packets[j].key && inOrder; ++j)
            inOrder = packets[j].pts >= packets[k].pts;
        if (leading || !inOrder) {
            packets[k].entry = false;
            packets[k].restart = leadingPicturesApart && inOrder;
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
    // ffmpeg writes the pictures at one a second from the input's start: the
    // seconds before the first frame's, where it begins after the start
    // (after its sound, say), are that frame too.
    const int64_t numberedFrom = std::min<int64_t>(firstSecond, 0);
    if (endSecond - numberedFrom > 10'000'000) {
        plan.reason = "its frames span more than ten million seconds";
        return plan;
    }
    for (int64_t second = firstSecond, i = 0; second < endSecond; ++second) {
        while (size_t(i) + 1 < shown.size() && SecondAtOrAfter(shown[size_t(i) + 1], timeBase) <= second)
            ++i;
        std::vector<int>& numbers = plan.pictures[shown[size_t(i)]];
        for (int64_t from = second == firstSecond ? numberedFrom : second; from <= second; ++from)
            numbers.push_back(int(from - numberedFrom + 1));
    }
    plan.total = endSecond > firstSecond ? size_t(endSecond - numberedFrom) : 0;
    if (plan.total == 0) {
        plan.reason = "its frames reach no whole second";
        return plan;
    }

    // What each packet needs of the decoder, from the last packet back. A
    // packet that no picture needs is left out, keyframes too: a decoder
    // that starts afresh at the next entry does not miss it. A stretch that
    // begins at a restart (leadingEnd[r] past it) leaves its leading
    // pictures to the stretch before, which needs the frames before the
    // restart only where it decodes on into them (a tail of its own).
    plan.skip.assign(count, SkipLevel::Everything);
    plan.stretches = {0};
    plan.tails.assign(1, {});
    std::vector<size_t> leadingEnd(count, 0);
    bool pictureAhead = false;
    const auto wanted = [&](size_t k) { return !packets[k].discard && plan.pictures.count(packets[k].pts); };
    const auto levelOf = [&](size_t k) {
        if (wanted(k))
            return SkipLevel::Nothing;
        if (!pictureAhead || packets[k].unreferenced)
            return SkipLevel::Everything;
        return marksUnreferenced ? SkipLevel::Unreferenced : SkipLevel::Nothing;
    };
    const auto assignLevels = [&] {
        pictureAhead = false;
        for (size_t k = count, s = plan.stretches.size(); k-- > 0;) {
            const size_t r = plan.stretches[s - 1];
            if (leadingEnd[r] > k && k > r) {
                plan.skip[k] = SkipLevel::Everything;
            } else {
                pictureAhead = pictureAhead || wanted(k);
                plan.skip[k] = levelOf(k);
            }
            if (packets[k].entry)
                pictureAhead = false;
            if (k == r) {
                if (leadingEnd[r] > 0)
                    pictureAhead = !plan.tails[s - 1].empty();
                --s;
            }
        }
    };
    // First for one decoder going through them all.
    assignLevels();

    // Stretches of at least MinimumShare decoded packets each, cut where
    // decoding can start afresh or restart.
    size_t work = 0;
    for (const SkipLevel level : plan.skip)
        work += level == SkipLevel::Everything ? 0 : 1;
    for (size_t k = 0, sinceCut = 0, left = work; k < count; ++k) {
        if ((packets[k].entry || packets[k].restart) && sinceCut >= MinimumShare && left >= MinimumShare) {
            plan.stretches.push_back(k);
            sinceCut = 0;
        }
        const size_t decoded = plan.skip[k] == SkipLevel::Everything ? 0 : 1;
        sinceCut += decoded;
        left -= decoded;
    }

    // Where a stretch begins at a restart, the stretch before decodes on
    // into its leading pictures, up to the last wanted.
    plan.tails.assign(plan.stretches.size(), {});
    for (size_t s = 1; s < plan.stretches.size(); ++s) {
        const size_t r = plan.stretches[s];
        if (!packets[r].restart)
            continue;
        size_t end = r + 1;
        while (end < count && !packets[end].key && packets[end].pts < packets[r].pts)
            ++end;
        leadingEnd[r] = end;
        size_t last = r;
        for (size_t k = r + 1; k < end; ++k)
            last = wanted(k) ? k : last;
        if (last == r)
            continue;
        // The leading pictures refer to the restart, and to each other.
        plan.tails[s].push_back(SkipLevel::Nothing);
        pictureAhead = true;
        for (size_t k = r + 1; k <= last; ++k)
            plan.tails[s].push_back(levelOf(k));
    }
    // Then for the stretches.
    assignLevels();

    // Each picture's frame goes to the stretch it lies in, a leading
    // picture's to the stretch before.
    for (size_t k = 0, s = 0; k < count; ++k) {
        while (s + 1 < plan.stretches.size() && k >= plan.stretches[s + 1])
            ++s;
        if (!wanted(k))
            continue;
        const size_t r = plan.stretches[s];
        plan.pictureStretch[packets[k].pts] = s > 0 && k > r && k < leadingEnd[r] ? s - 1 : s;
    }
    plan.taken = true;
    return plan;
}

} // namespace converter
