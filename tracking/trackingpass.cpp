#include "tracking/trackingpass.h"

#include "tracking/frameanalysis.h"
#include "tracking/trackingstate.h"

#include <opencv2/imgproc.hpp>

namespace {

const cv::Scalar overlayColour(0, 255, 0, 0);
const int overlayThickness = 2;

// The frame's analysis where the trackers will look, on all cores at once
// rather than a little for each tracker in turn.
void analyseWhereTrackersLook()
{
    std::vector<std::pair<HueBinning, cv::Rect>> areas;
    for (const ObjectTracker &tracker : trackerList)
        areas.emplace_back(tracker.binning(), tracker.areaToRead());
    workOutAhead(storedFrame(), areas);
}

// The first step only tells whether the object is there; the second gives
// the ellipse and the third the rectangle.
Sighting stepTracker(ObjectTracker &tracker)
{
    if (tracker.step().boundingRect().area() <= 1)
        return {tracker.number, std::nullopt, cv::Rect()};
    const cv::RotatedRect ellipse = tracker.step();
    return {tracker.number, ellipse, tracker.step().boundingRect()};
}

} // namespace

std::vector<Sighting> trackFrame(cv::Mat &frame)
{
    setCurrentFrame(frame);
    analyseWhereTrackersLook();
    std::vector<Sighting> sightings;
    sightings.reserve(trackerList.size());
    for (int i = 0; i < trackerList.size(); ++i) {
        const Sighting sighting = stepTracker(trackerList[i]);
        // A selection from a larger video waits for a frame it lies in.
        if (!trackerList[i].modelPending)
            sightings.push_back(sighting);
    }
    drawSightings(frame, sightings);
    return sightings;
}

void drawSightings(cv::Mat &frame, const std::vector<Sighting> &sightings)
{
    for (const Sighting &sighting : sightings) {
        if (!sighting.ellipse)
            continue;
        cv::ellipse(frame, *sighting.ellipse, overlayColour, overlayThickness, cv::LINE_AA);
        cv::rectangle(frame, sighting.box, overlayColour, overlayThickness, cv::LINE_AA, 0);
    }
}
