#include "tracking/objecttracker.h"

#include "tracking/trackingstate.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace {

const float hueRanges[] = {0, 180};
const float *histogramRanges[] = {hueRanges};

cv::Rect frameRect()
{
    return cv::Rect(0, 0, currentFrame.cols, currentFrame.rows);
}

} // namespace

void ObjectTracker::setRegion(cv::Rect selection)
{
    region = selection;
}

cv::RotatedRect ObjectTracker::step()
{
    convertCurrentFrame();
    if (modelPending && !learnModel())
        return cv::RotatedRect();
    projectModel();
    // CamShift throws on an empty window, and an exception must not escape the video loop.
    if (searchWindow.empty()) {
        reseedSearchWindow();
        return cv::RotatedRect();
    }
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 1.0);
    return cv::CamShift(backProjection, searchWindow, criteria);
}

void ObjectTracker::convertCurrentFrame()
{
    cv::cvtColor(currentFrame, hsvImage, cv::COLOR_BGR2HSV);
    cv::inRange(hsvImage, cv::Scalar(0, saturationMin, std::min(valueMin, valueMax), 0),
                cv::Scalar(180, 256, std::max(valueMin, valueMax), 0), mask);
    hueImage.create(hsvImage.size(), hsvImage.depth());
    const int hueChannel[] = {0, 0};
    cv::mixChannels(&hsvImage, 1, &hueImage, 1, hueChannel, 1);
}

// A region from a larger frame (a new video started before this first step) is
// clipped; the model waits while no part of it lies in the frame.
bool ObjectTracker::learnModel()
{
    const cv::Rect learnedRegion = region & frameRect();
    if (learnedRegion.empty())
        return false;
    const cv::Mat hueView(hueImage, learnedRegion);
    const cv::Mat maskView(mask, learnedRegion);
    cv::calcHist(&hueView, 1, nullptr, maskView, hueHistogram, 1, &hueBins, histogramRanges);
    cv::normalize(hueHistogram, hueHistogram, 0, 255, cv::NORM_MINMAX);
    searchWindow = learnedRegion;
    modelPending = false;
    return true;
}

void ObjectTracker::projectModel()
{
    cv::calcBackProject(&hueImage, 1, nullptr, hueHistogram, backProjection, histogramRanges);
    cv::bitwise_and(backProjection, mask, backProjection);
}

// Searches again around where the window collapsed, so that the object can be
// found once it comes back into view.
void ObjectTracker::reseedSearchWindow()
{
    const cv::Rect frame = frameRect();
    const int halfSide = (std::min(frame.width, frame.height) + 5) / 6;
    const int centreX = std::clamp(searchWindow.x + searchWindow.width / 2, 0, frame.width - 1);
    const int centreY = std::clamp(searchWindow.y + searchWindow.height / 2, 0, frame.height - 1);
    searchWindow =
        cv::Rect(centreX - halfSide, centreY - halfSide, 2 * halfSide, 2 * halfSide) & frame;
}
