#include "tracking/trackingstate.h"
#include "trackingfixtures.h"

#include <gtest/gtest.h>

namespace {

using TrackingStateTest = TrackingStateReset;

TEST_F(TrackingStateTest, StoredFrameIsACopyInABufferThatIsReused)
{
    EXPECT_EQ(getCurrentFrame().size(), cv::Size(0, 0)) << "a frame before the first";
    cv::Mat frame(240, 320, CV_8UC3, cv::Scalar(1, 2, 3));
    setCurrentFrame(frame);
    const uchar *buffer = currentFrame.data;
    EXPECT_NE(buffer, frame.data);
    frame.setTo(cv::Scalar(200, 0, 0));
    EXPECT_EQ(currentFrame.at<cv::Vec3b>(10, 10), cv::Vec3b(1, 2, 3));

    setCurrentFrame(frame);
    EXPECT_EQ(currentFrame.data, buffer);
    EXPECT_EQ(getCurrentFrame().data, buffer) << "the frame is shared, not copied, when read";
    EXPECT_EQ(currentFrame.at<cv::Vec3b>(10, 10), cv::Vec3b(200, 0, 0));

    setCurrentFrame(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(7)));
    EXPECT_EQ(currentFrame.size(), cv::Size(640, 480));
    EXPECT_EQ(currentFrame.at<cv::Vec3b>(479, 639), cv::Vec3b(7, 7, 7));
}

TEST_F(TrackingStateTest, TrackersAreNumberedInOrderAndACopyKeepsItsNumber)
{
    const ObjectTracker first;
    const ObjectTracker second;
    EXPECT_EQ(second.number, first.number + 1);
    trackerList.append(second);
    trackerList.clear();
    const ObjectTracker copy = second;
    EXPECT_EQ(copy.number, second.number);
    EXPECT_EQ(ObjectTracker().number, second.number + 1) << "a number was given twice";
}

} // namespace
