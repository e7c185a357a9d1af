#pragma once

#include <opencv2/core.hpp>
#include <optional>
#include <vector>

// What one tracker came to on a frame: the ellipse and rectangle drawn for it,
// or nothing when it did not find its object.
struct Sighting
{
    int tracker;
    std::optional<cv::RotatedRect> ellipse;
    cv::Rect box;
};

// The work of one pass on a newly read frame: stores it as the current frame,
// steps every tracker on it and draws those that found their object into
// `frame`. Gives one sighting per tracker that has learned its object, in the
// tracker list's order.
std::vector<Sighting> trackFrame(cv::Mat &frame);

// Draws the sightings as trackFrame does.
void drawSightings(cv::Mat &frame, const std::vector<Sighting> &sightings);
