#pragma once

#include <optional>

// A tracked point at one frame: its real time and world place, or none
// where the tracker did not hold its object (or has no row there).
struct Sample
{
    double seconds;
    double x;
    double y;
};

struct Motion
{
    std::optional<double> vx, vy, ax, ay;
};

// Velocity by the central difference over the neighbouring frames' own
// times, and acceleration by the second difference for uneven steps; none
// where a neighbour is missing, never 0.
Motion motionAt(const std::optional<Sample> &before, const Sample &here,
                const std::optional<Sample> &after);
