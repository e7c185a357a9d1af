#include "fixtures.h"
#include "tracking/trackingstate.h"

#include <gtest/gtest.h>

namespace {

class TrackingStateTest : public testing::Test
{
protected:
    void SetUp() override { resetTrackingState(); }
    void TearDown() override { resetTrackingState(); }
};

TEST_F(TrackingStateTest, CurrentFrameIsEmptyBeforeTheFirstFrame)
{
    const cv::Mat frame = getCurrentFrame();
    EXPECT_TRUE(frame.empty());
    EXPECT_EQ(frame.size(), cv::Size(0, 0));
}

TEST_F(TrackingStateTest, StoredFrameIsACopyInABufferThatIsReused)
{
    cv::Mat frame(240, 320, CV_8UC3, cv::Scalar(1, 2, 3));
    setCurrentFrame(frame);
    const uchar *buffer = currentFrame.data;
    EXPECT_NE(buffer, frame.data);
    frame.setTo(cv::Scalar(200, 0, 0));
    EXPECT_EQ(currentFrame.at<cv::Vec3b>(10, 10), cv::Vec3b(1, 2, 3));

    setCurrentFrame(frame);
    EXPECT_EQ(currentFrame.data, buffer);
    EXPECT_EQ(currentFrame.at<cv::Vec3b>(10, 10), cv::Vec3b(200, 0, 0));

    setCurrentFrame(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(7)));
    EXPECT_EQ(currentFrame.size(), cv::Size(640, 480));
    EXPECT_EQ(currentFrame.at<cv::Vec3b>(479, 639), cv::Vec3b(7, 7, 7));
}

TEST_F(TrackingStateTest, GetCurrentFrameSharesThePixels)
{
    setCurrentFrame(cv::Mat(240, 320, CV_8UC3, cv::Scalar::all(9)));
    const cv::Mat shared = getCurrentFrame();
    EXPECT_EQ(shared.data, currentFrame.data);
    EXPECT_EQ(shared.size(), cv::Size(320, 240));
}

TEST_F(TrackingStateTest, AppendedTrackerIsACopyOfItsOwn)
{
    trackerList.clear();
    EXPECT_TRUE(trackerList.isEmpty());
    {
        ObjectTracker tracker;
        tracker.setRegion(cv::Rect(1, 2, 3, 4));
        trackerList.append(tracker);
        tracker.setRegion(cv::Rect(5, 6, 7, 8));
    }
    ASSERT_EQ(trackerList.size(), 1);
    EXPECT_EQ(trackerList[0].region, cv::Rect(1, 2, 3, 4));
    EXPECT_TRUE(trackerList[0].modelPending);
}

} // namespace
