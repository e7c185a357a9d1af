#pragma once

#include "tracking/objecttracker.h"
#include "tracking/trackrecord.h"

#include <QList>
#include <cstdint>
#include <opencv2/core.hpp>

// Shared by the video loop, the trackers, the viewer's mouse handler (which is
// registered without a context pointer) and the main window.
extern QList<ObjectTracker> trackerList;
extern cv::Mat currentFrame;
extern bool dragActive;
extern cv::Point dragOrigin;
extern cv::Rect dragRect;
// Counts the frames stored; work derived from currentFrame is valid for one count.
extern std::uint64_t currentFrameNumber;
// What the trackers found in every frame, kept when they are removed.
extern TrackRecord trackRecord;
// Pixels and times to the world, for the tracks saved; none until one is made or opened.
extern std::optional<Calibration> calibration;
// How the tracks saved and plotted are smoothed, with a calibration.
extern Smoothing smoothing;

// Stores a pixel copy, so that drawing on the caller's frame never reaches the trackers.
void setCurrentFrame(cv::Mat frame);
cv::Mat getCurrentFrame();
// Stores the frame itself, with no copy, for a caller that leaves its pixels
// alone until the next frame is stored.
void shareCurrentFrame(const cv::Mat &frame);
// The current frame as the trackers and frame analysis read it.
StoredFrame storedFrame();
