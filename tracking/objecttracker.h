#pragma once

#include <opencv2/core.hpp>

// One object followed through the video by its colour: the first step learns a
// hue histogram of `region` in the current frame, every step then moves
// `searchWindow` onto that colour with CamShift.
class ObjectTracker
{
public:
    void setRegion(cv::Rect selection);
    cv::RotatedRect step();

    bool modelPending = true;
    int valueMin = 10;
    int valueMax = 256;
    int saturationMin = 30;
    cv::Rect searchWindow;
    int hueBins = 16;
    cv::Mat hsvImage;
    cv::Mat hueImage;
    cv::Mat mask;
    cv::Mat hueHistogram;
    cv::Mat backProjection;
    cv::Rect region;

private:
    void convertCurrentFrame();
    bool learnModel();
    void projectModel();
    void reseedSearchWindow();
};
