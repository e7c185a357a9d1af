#include "tracking/trackingstate.h"

// Defined in this order so that the frame is released before the trackers at exit.
QList<ObjectTracker> trackerList;
cv::Mat currentFrame;
bool dragActive = false;
cv::Point dragOrigin;
cv::Rect dragRect;
std::uint64_t currentFrameNumber = 0;
TrackRecord trackRecord;
std::optional<Calibration> calibration;
Smoothing smoothing;

void setCurrentFrame(cv::Mat frame)
{
    frame.copyTo(currentFrame);
    ++currentFrameNumber;
}

void shareCurrentFrame(const cv::Mat &frame)
{
    currentFrame = frame;
    ++currentFrameNumber;
}

cv::Mat getCurrentFrame()
{
    return currentFrame;
}

StoredFrame storedFrame()
{
    return {currentFrame, currentFrameNumber};
}
