#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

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

// One frame of one tracker's track in one run: the frame's index, and where
// the tracker held its object, its sample.
struct TrackPoint
{
    std::uint32_t frame;
    std::optional<Sample> sample;
    // It learned its object on this frame, first or again: what it held
    // before was another object, or the same one found anew.
    bool learned = false;
};

// The motion at point `index` of a track given in the order of its frames.
// A difference never spans a break: a frame without a row, a frame where the
// object was lost, or a frame on which the tracker learned its object.
Motion motionAt(const std::vector<TrackPoint> &track, std::size_t index);
