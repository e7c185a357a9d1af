#pragma once

#include "measure/calibration.h"
#include "tracking/trackrecord.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

// What the plots show of one tracker on one frame: its time, and where it
// held its object its place, velocity and speed, in world units with a
// calibration and in pixels without; none where it had lost it or a
// neighbour is missing.
struct SeriesPoint
{
    std::uint32_t frame;
    double seconds;
    std::optional<double> x, y, vx, vy, speed;
};

// Each tracker's points in the record's last run, in the order of frames.
std::map<int, std::vector<SeriesPoint>> trackSeries(const TrackRecord &record,
                                                    const Calibration *calibration);
