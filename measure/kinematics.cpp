#include "measure/kinematics.h"

#include <cstdint>

namespace {

// The first derivative at the middle of three samples along one axis.
double centralDifference(double before, double after, double beforeSeconds, double afterSeconds)
{
    return (after - before) / (afterSeconds - beforeSeconds);
}

// The second derivative through three unevenly spaced samples.
double secondDifference(double before, double here, double after, double t0, double t1, double t2)
{
    return 2 * ((after - here) / (t2 - t1) - (here - before) / (t1 - t0)) / (t2 - t0);
}

} // namespace

Motion motionAt(const std::optional<Sample> &before, const Sample &here,
                const std::optional<Sample> &after)
{
    if (!before || !after || !(before->seconds < here.seconds && here.seconds < after->seconds))
        return {};
    const double t0 = before->seconds, t1 = here.seconds, t2 = after->seconds;
    return {centralDifference(before->x, after->x, t0, t2),
            centralDifference(before->y, after->y, t0, t2),
            secondDifference(before->x, here.x, after->x, t0, t1, t2),
            secondDifference(before->y, here.y, after->y, t0, t1, t2)};
}

namespace {

// The point `step` frames from `at`, if nothing breaks the track between them.
std::optional<Sample> neighbourOf(const std::vector<TrackPoint> &track, std::size_t at, int step)
{
    const std::int64_t other = std::int64_t(at) + step;
    if (other < 0 || other >= std::int64_t(track.size()) ||
        std::int64_t(track[other].frame) != std::int64_t(track[at].frame) + step)
        return std::nullopt;
    const TrackPoint &later = step > 0 ? track[other] : track[at];
    return later.learned ? std::nullopt : track[other].sample;
}

} // namespace

Motion motionAt(const std::vector<TrackPoint> &track, std::size_t index)
{
    if (!track[index].sample)
        return {};
    return motionAt(neighbourOf(track, index, -1), *track[index].sample,
                    neighbourOf(track, index, 1));
}
