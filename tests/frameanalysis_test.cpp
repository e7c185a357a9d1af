#include "tracking/frameanalysis.h"

#include <gtest/gtest.h>

namespace {

// Broken preconditions stop at the entry instead of giving wrong bins or
// touching memory outside the planes.
TEST(FrameAnalysis, BrokenPreconditionsAreRefusedAtTheEntry)
{
    const cv::Mat bgr(100, 70, CV_8UC3, cv::Scalar(0, 0, 200));
    const cv::Mat grey(100, 70, CV_8UC1, cv::Scalar(90));
    const cv::Mat deep(100, 70, CV_16UC3, cv::Scalar::all(1000));
    const HueBinning sixteen{{0, 30, 10}, {180, 256, 256}, 16};
    HueBinning tooMany = sixteen;
    tooMany.bins = 256;
    HueBinning none = sixteen;
    none.bins = 0;
    struct Case
    {
        const char *name;
        const cv::Mat &frame;
        cv::Rect area;
        HueBinning binning;
    };
    const Case cases[] = {{"area left of the frame", bgr, {-1, 0, 10, 10}, sixteen},
                          {"area above the frame", bgr, {0, -64, 10, 70}, sixteen},
                          {"area past the right edge", bgr, {65, 0, 6, 10}, sixteen},
                          {"area past the bottom", bgr, {0, 95, 10, 6}, sixteen},
                          {"256 bins", bgr, {0, 0, 10, 10}, tooMany},
                          {"no bins", bgr, {0, 0, 10, 10}, none},
                          {"grey frame", grey, {0, 0, 10, 10}, sixteen},
                          {"16-bit frame", deep, {0, 0, 10, 10}, sixteen}};
    std::uint64_t number = 1000;
    for (const Case &test : cases) {
        const StoredFrame frame{test.frame, ++number};
        EXPECT_THROW(hueBinsOver(frame, test.area, test.binning), cv::Exception) << test.name;
        EXPECT_THROW(workOutAhead(frame, {{test.binning, test.area}}), cv::Exception) << test.name;
    }
    // The whole frame and the largest bin count are fine.
    HueBinning most = sixteen;
    most.bins = 255;
    const StoredFrame frame{bgr, ++number};
    EXPECT_EQ(hueBinsOver(frame, {0, 0, 70, 100}, most).size(), cv::Size(70, 100));
    EXPECT_THROW(binOfEveryHue(256), cv::Exception);

    // A batch with one refused area works out and marks none of the others:
    // they would keep the bins of the frame before.
    const cv::Mat red(64, 64, CV_8UC3, cv::Scalar(0, 0, 200));
    const cv::Mat blue(64, 64, CV_8UC3, cv::Scalar(200, 0, 0));
    const cv::Rect whole(0, 0, 64, 64);
    hueBinsOver({red, ++number}, whole, sixteen);
    const StoredFrame blueFrame{blue, ++number};
    EXPECT_THROW(workOutAhead(blueFrame, {{sixteen, whole}, {sixteen, {-1, 0, 10, 10}}}),
                 cv::Exception);
    EXPECT_EQ(hueBinsOver(blueFrame, whole, sixteen).at<uchar>(0, 0), 120 * 16 / 180);
}

} // namespace
