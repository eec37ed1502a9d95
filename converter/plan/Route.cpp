#include "Route.h"

#include "Shortcuts.h"

#include <cstdlib>

namespace converter {

namespace {

// One picture a second and one picture at a moment, which the module makes
// as ffmpeg would; nothing for any other plan.
std::optional<Route> ModuleRoute(const Plan& plan, const InputFacts& facts) {
    if (ReadsInputWhole(plan) && IsPlainSecondsSeries(plan))
        return ModulePictures{plan.inputs.front().opens(), plan.outputs.front().target};
    const std::optional<OnePicture> picture = OnePictureOf(plan);
    if (!picture)
        return std::nullopt;
    if (!facts.summary)
        return NeedFact{Fact::Summary};
    return ModulePicture{
        picture->input,   picture->seconds, plan.outputs.front().target,
        picture->quality, picture->still,   picture->still && KeepsDisplayP3(facts.summary->colour)};
}

} // namespace

Route ChooseRoute(const Plan& asked, const InputFacts& facts) {
    if (!facts.moduleDeclined) {
        if (std::optional<Route> route = ModuleRoute(asked, facts))
            return *route;
    }
    if (!facts.summary)
        return NeedFact{Fact::Summary};
    const InputFacts::Summary& input = *facts.summary;
    const bool wholeInput = ReadsInputWhole(asked);
    Plan plan = asked;

    // One picture a second: the keyframes alone when each second has one,
    // else shared by two ffmpegs; a break in the recording is closed up, by
    // one ffmpeg reading all. The keyframe ways read the first video's
    // packets, and skip frames of the input, so they make a series alone.
    enum class Way { Plain, Keyframes, InTwo } way = Way::Plain;
    Split split;
    const SeriesOutput* seriesAlone =
        plan.outputs.size() == 1 ? plan.outputs.front().as<SeriesOutput>() : nullptr;
    const bool series = seriesAlone && seriesAlone->everySecond;
    if (series && wholeInput && input.videoStream < 0) {
        if (!facts.packets)
            return NeedFact{Fact::Packets};
        if (LongestGap(*facts.packets) > RecordingBreak) {
            CloseTimeGaps(plan, "1", RecordingBreak);
        } else {
            const std::vector<double> keyframes = KeyframeTimesOf(*facts.packets);
            if (const long seconds = KeyframeSeconds(keyframes, input.seconds); seconds > 0) {
                DecodeKeyframesOnly(plan, seconds);
                way = Way::Keyframes;
            } else {
                if (!facts.startTime)
                    return NeedFact{Fact::StartTime};
                split = SplitSeconds(plan, keyframes, input.seconds, *facts.startTime);
                if (split.second)
                    way = Way::InTwo;
            }
        }
    }

    // A GIF and nothing else is made by the converter's own encoder from
    // frames decoded and scaled at a steady rate; with other outputs beside
    // it, by ffmpeg's palette filters.
    std::optional<OwnGif> ownGif;
    if (const std::vector<size_t> gifs = plan.outputsOf(OutputKind::Gif); !gifs.empty()) {
        std::string average = input.averageRate;
        // A recording that does not tell its average rate (a screen
        // recorder's WebM without frame durations) gets the one its frames keep.
        if (RateOf(average) <= 0) {
            if (!facts.packetTimes)
                return NeedFact{Fact::PacketTimes, input.videoStream < 0 && plan.concatLists().empty() &&
                                                       plan.fileInputs().size() == 1};
            average = MeanFrameRate(*facts.packetTimes, RecordingBreak);
        }
        const std::string rate = GifFrameRate(average, input.baseRate);
        const std::string steadyRate = rate.empty() ? average : rate;
        // The frames as an sRGB screen shows them; the module's are the
        // source's own, so wide colours and HDR are ffmpeg's to turn.
        const SrgbConversion colour = SrgbSteps(input.colour, "rgb24");
        if (gifs.size() == 1 && plan.outputs.size() == 1 && RateOf(steadyRate) > 0) {
            const OutputFile& output = plan.outputs.front();
            OwnGif gif;
            gif.file = output.target;
            gif.path = output.path;
            gif.framesPerSecond = RateOf(steadyRate);
            gif.loop = output.as<GifOutput>()->loop;
            if (IsPlainGif(plan) && !NeedsGamutOrToneMapping(input.colour))
                gif.fromModule = OwnGif::ModuleFrames{plan.inputs.front().opens(),
                                                      output.as<GifOutput>()->size, steadyRate};
            gif.explainsNoFrames = wholeInput;
            gif.averageRate = input.averageRate;
            ownGif = std::move(gif);
            PipeFramesToEncoder(plan, steadyRate, colour);
            CloseTimeGaps(plan, steadyRate, RecordingBreak);
        } else {
            for (const size_t i : gifs) {
                OutputFile& output = plan.outputs[i];
                output.setFilter(FilterRole::Gif, GifFilter(output.as<GifOutput>()->size, rate, colour));
            }
        }
    }

    if (!plan.outputsOf(OutputKind::Clip).empty())
        ThinClipFrames(plan, RateOf(input.averageRate));
    // Of several video tracks, ffmpeg takes the moving one, as the module does.
    MapVideoStream(plan, input.videoStream);
    FfmpegJob job;
    if (plan.inputs.size() == 1 && plan.fileInputs().size() == 1) {
        job.displayP3 = ConvertColours(plan, input.colour);
        if (split.second)
            ConvertColours(*split.second, input.colour);
    }

    job.args = FfmpegArguments(plan);
    if (split.second)
        job.helperArgs = FfmpegArguments(*split.second);
    // What the progress counts: the seconds of the input that are read (or
    // of the length asked for); shared between two ffmpegs, the first's.
    job.progressSeconds = plan.limitSeconds > 0 && (input.seconds == 0 || plan.limitSeconds < input.seconds)
                              ? plan.limitSeconds
                              : input.seconds;
    if (split.firstSeconds > 0)
        job.progressSeconds = double(split.firstSeconds);
    if (wholeInput && !split.second)
        job.wholeInput = plan.fileInputs().front();

    if (ownGif) {
        ownGif->frames = std::move(job);
        return *ownGif;
    }
    switch (way) {
    case Way::Keyframes:
        return FfmpegKeyframes{std::move(job)};
    case Way::InTwo:
        return FfmpegInTwo{std::move(job)};
    case Way::Plain:
        break;
    }
    return FfmpegPlain{std::move(job)};
}

} // namespace converter
