#pragma once

#include <optional>

// A file's frame times as its decoder gives them, made fit to pace by: a time
// that goes back, stands still or leaps far ahead is taken as one frame at the
// file's rate after the frame before, and the times after it follow on from
// there. Decoders give 0 for the last frames of some files, and joined or
// damaged files jump.
class FrameTimeline
{
public:
    explicit FrameTimeline(double framesPerSecond);

    // The time of the next frame, in seconds, from the decoder's.
    double next(double decoderSeconds);
    // The next frame follows one given `shownSeconds` for the decoder's `decoderSeconds`.
    void resumeAfter(double shownSeconds, double decoderSeconds);

private:
    double period;
    double farAhead;
    // Added to the decoder's times since the last jump.
    double offset = 0;
    std::optional<double> last;
};
