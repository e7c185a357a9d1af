#include "plots/trackseries.h"

#include <cmath>

std::map<int, std::vector<SeriesPoint>> trackSeries(const TrackRecord &record,
                                                    const Calibration *calibration)
{
    std::uint32_t lastRun = 0;
    record.forEachRow([&](std::uint32_t run, double, double, const TrackRecord::Entry &) {
        lastRun = run;
        return true;
    });
    const std::optional<WorldMapping> toWorld =
        calibration ? std::optional<WorldMapping>(*calibration) : std::nullopt;
    std::map<int, std::vector<TrackPoint>> tracks;
    std::map<int, std::vector<double>> times;
    record.forEachRow(
        [&](std::uint32_t run, double fileFps, double seconds, const TrackRecord::Entry &entry) {
            if (run != lastRun)
                return true;
            const int tracker = int(entry.tracker);
            tracks[tracker].push_back(
                pointOf(entry, seconds, calibration, toWorld ? &*toWorld : nullptr, fileFps));
            times[tracker].push_back(calibration ? realSeconds(*calibration, seconds, fileFps)
                                                 : seconds);
            return true;
        });
    std::map<int, std::vector<SeriesPoint>> series;
    for (const auto &[tracker, track] : tracks) {
        const std::vector<Motion> motion = motionAlong(track);
        for (std::size_t i = 0; i < track.size(); ++i) {
            SeriesPoint point{track[i].frame, times[tracker][i], {}, {}, {}, {}, {}};
            if (const std::optional<Sample> &sample = track[i].sample) {
                point.x = sample->x;
                point.y = sample->y;
                point.vx = motion[i].vx;
                point.vy = motion[i].vy;
                if (motion[i].vx)
                    point.speed = std::hypot(*motion[i].vx, *motion[i].vy);
            }
            series[tracker].push_back(point);
        }
    }
    return series;
}
