#pragma once

#include <cstdint>
#include <opencv2/core.hpp>

// One object followed through the video by its colour: the first step learns a
// hue histogram of `region` in the current frame, every step then moves
// `searchWindow` onto that colour with CamShift.
//
// The HSV image, mask and hue plane of a frame are the same for every tracker:
// they are computed once per stored frame and shared read-only, and a
// tracker's back projection once per frame.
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
    // Returns the frame's plane of histogram bins, in which masked pixels have none.
    const cv::Mat &shareFrameImages();
    bool learnModel();
    void projectModel(const cv::Mat &binOrMasked);
    void reseedSearchWindow();

    // The model's value for each histogram bin.
    cv::Mat valueOfBin;
    std::uint64_t projectedFrameNumber = 0;
};
