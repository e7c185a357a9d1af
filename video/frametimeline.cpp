#include "video/frametimeline.h"

#include <algorithm>

namespace {

// Gaps longer than both are taken as a jump in the file's times: a frame that
// long on screen looks like a stopped video.
const double longestGapSeconds = 1;
const double longestGapFrames = 10;

} // namespace

FrameTimeline::FrameTimeline(double framesPerSecond)
    : period(framesPerSecond > 0 ? 1 / framesPerSecond : 0),
      farAhead(std::max(longestGapSeconds, longestGapFrames * period))
{
}

double FrameTimeline::next(double decoderSeconds)
{
    double seconds = decoderSeconds + offset;
    if (last && (seconds <= *last || seconds - *last > farAhead)) {
        seconds = *last + period;
        offset = seconds - decoderSeconds;
    }
    last = seconds;
    return seconds;
}

void FrameTimeline::resumeAfter(double shownSeconds, double decoderSeconds)
{
    offset = shownSeconds - decoderSeconds;
    last = shownSeconds;
}
