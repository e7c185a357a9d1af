#include "plots/trackseries.h"

#include <cmath>

namespace {

struct Held
{
    std::uint32_t frame;
    double seconds;
    std::optional<Sample> sample;
};

std::optional<Sample> neighbour(const std::vector<Held> &rows, std::size_t at, int step)
{
    const std::int64_t other = std::int64_t(at) + step;
    if (other < 0 || other >= std::int64_t(rows.size()) ||
        std::int64_t(rows[other].frame) != std::int64_t(rows[at].frame) + step)
        return std::nullopt;
    return rows[other].sample;
}

} // namespace

std::map<int, std::vector<SeriesPoint>> trackSeries(const TrackRecord &record,
                                                    const Calibration *calibration)
{
    std::uint32_t lastRun = 0;
    record.forEachRow([&](std::uint32_t run, double, const TrackRecord::Entry &) {
        lastRun = run;
        return true;
    });
    const std::optional<WorldMapping> toWorld =
        calibration ? std::optional<WorldMapping>(*calibration) : std::nullopt;
    std::map<int, std::vector<Held>> rows;
    record.forEachRow([&](std::uint32_t run, double fileFps, const TrackRecord::Entry &entry) {
        if (run != lastRun)
            return true;
        const Sample sample = sampleOf(entry, calibration, toWorld ? &*toWorld : nullptr, fileFps);
        rows[int(entry.tracker)].push_back(
            {entry.frame, sample.seconds,
             entry.found() ? std::optional<Sample>(sample) : std::nullopt});
        return true;
    });
    std::map<int, std::vector<SeriesPoint>> series;
    for (const auto &[tracker, held] : rows)
        for (std::size_t i = 0; i < held.size(); ++i) {
            SeriesPoint point{held[i].frame, held[i].seconds, {}, {}, {}, {}, {}};
            if (held[i].sample) {
                point.x = held[i].sample->x;
                point.y = held[i].sample->y;
                const Motion motion =
                    motionAt(neighbour(held, i, -1), *held[i].sample, neighbour(held, i, 1));
                point.vx = motion.vx;
                point.vy = motion.vy;
                if (motion.vx)
                    point.speed = std::hypot(*motion.vx, *motion.vy);
            }
            series[tracker].push_back(point);
        }
    return series;
}
