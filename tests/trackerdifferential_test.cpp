#include "fixtures.h"
#include "tracking/objecttracker.h"
#include "tracking/trackingstate.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace {

// The tracker's step done the plain way: the whole current frame converted,
// masked, split and back-projected again at every call.
struct PlainTracker
{
    int hueBins = 16;
    bool modelPending = true;
    cv::Rect region;
    cv::Rect searchWindow;
    cv::Mat hsvImage, hueImage, mask, hueHistogram, backProjection;

    cv::RotatedRect step()
    {
        const float hueRange[] = {0, 180};
        const float *ranges[] = {hueRange};
        const cv::Rect frame(0, 0, currentFrame.cols, currentFrame.rows);
        cv::cvtColor(currentFrame, hsvImage, cv::COLOR_BGR2HSV);
        cv::inRange(hsvImage, cv::Scalar(0, 30, 10, 0), cv::Scalar(180, 256, 256, 0), mask);
        hueImage.create(hsvImage.size(), hsvImage.depth());
        const int channels[] = {0, 0};
        cv::mixChannels(&hsvImage, 1, &hueImage, 1, channels, 1);
        if (modelPending) {
            const cv::Rect learned = region & frame;
            if (learned.empty())
                return cv::RotatedRect();
            const cv::Mat hueView(hueImage, learned), maskView(mask, learned);
            cv::calcHist(&hueView, 1, nullptr, maskView, hueHistogram, 1, &hueBins, ranges);
            cv::normalize(hueHistogram, hueHistogram, 0, 255, cv::NORM_MINMAX);
            searchWindow = learned;
            modelPending = false;
        }
        cv::calcBackProject(&hueImage, 1, nullptr, hueHistogram, backProjection, ranges);
        cv::bitwise_and(backProjection, mask, backProjection);
        if (searchWindow.empty()) {
            const int half = (std::min(frame.width, frame.height) + 5) / 6;
            const cv::Point centre(
                std::clamp(searchWindow.x + searchWindow.width / 2, 0, frame.width - 1),
                std::clamp(searchWindow.y + searchWindow.height / 2, 0, frame.height - 1));
            searchWindow =
                cv::Rect(centre - cv::Point(half, half), cv::Size(2 * half, 2 * half)) & frame;
            return cv::RotatedRect();
        }
        return cv::CamShift(
            backProjection, searchWindow,
            cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 1));
    }
};

bool same(const cv::Mat &a, const cv::Mat &b)
{
    return a.size() == b.size() && a.type() == b.type() &&
           (a.empty() || cv::norm(a, b, cv::NORM_INF) == 0);
}

void expectSameStep(const ObjectTracker &tracker, const cv::RotatedRect &result,
                    const PlainTracker &plain, const cv::RotatedRect &expected,
                    const std::string &where)
{
    EXPECT_EQ(result.center, expected.center) << where;
    EXPECT_EQ(result.size, expected.size) << where;
    EXPECT_EQ(result.angle, expected.angle) << where;
    EXPECT_EQ(tracker.searchWindow, plain.searchWindow) << where;
    EXPECT_EQ(tracker.modelPending, plain.modelPending) << where;
    EXPECT_TRUE(same(tracker.hueHistogram, plain.hueHistogram)) << where;
    if (plain.modelPending)
        return;
    EXPECT_TRUE(same(tracker.backProjection, plain.backProjection)) << where;
    EXPECT_TRUE(same(tracker.hsvImage, plain.hsvImage)) << where;
    EXPECT_TRUE(same(tracker.hueImage, plain.hueImage)) << where;
    EXPECT_TRUE(same(tracker.mask, plain.mask)) << where;
}

struct Scene
{
    cv::Size size;
    std::vector<MovingDisc> discs;
    int frames;
    // The disc that leaves: not drawn from this frame on.
    int vanishAt;
};

// Trackers join at given frames of the first scene; the second scene has
// another frame size, whose pixel count is no multiple of 16, and the trackers
// go on into it as they would in a new run. One tracker has more bins than a
// sixteen-entry lookup holds.
TEST(TrackerDifferential, EveryStepMatchesThePlainComputation)
{
    resetTrackingState();
    const cv::Scalar greenish(60, 200, 30);
    const Scene scenes[] = {
        {{320, 240},
         {{redColour, {40, 60}, {280, 70}, 18},
          {blueColour, {280, 180}, {60, 170}, 18},
          {greenish, {160, 40}, {170, 200}, 14}},
         24,
         14},
        {{482, 361},
         {{redColour, {300, 80}, {60, 90}, 22},
          // Ends over the last pixels, which a sixteen-wide lookup leaves over.
          {blueColour, {80, 280}, {470, 350}, 22},
          {greenish, {240, 60}, {250, 300}, 16}},
         16,
         99},
    };
    struct Joining
    {
        int frame;
        int disc;
        cv::Rect region;
        int hueBins;
    };
    // In order of joining; the last region lies beyond the first scene's frame.
    const Joining joining[] = {{0, 0, {28, 48, 24, 24}, 16},
                               {0, 1, {268, 168, 24, 24}, 16},
                               {2, 1, {250, 165, 30, 30}, 40},
                               {5, 2, {0, 0, 0, 0}, 16},
                               {9, -1, {300, 300, 60, 50}, 16}};
    const size_t vanishingDiscTracker = 3;
    const size_t lateTracker = 4;
    std::vector<ObjectTracker> trackers;
    std::vector<PlainTracker> plains;
    int frameNumber = 0;
    int lostSteps = 0;
    for (const Scene &scene : scenes) {
        for (int i = 0; i < scene.frames; ++i, ++frameNumber) {
            std::vector<MovingDisc> shown = scene.discs;
            if (i >= scene.vanishAt)
                shown.erase(shown.begin() + 2);
            setCurrentFrame(discFrame(scene.size, shown, i, scene.frames));
            for (const Joining &join : joining) {
                if (join.frame != frameNumber)
                    continue;
                cv::Rect region = join.region;
                if (join.disc >= 0 && region.empty())
                    region = cv::Rect(scene.discs[join.disc].centreAt(i, scene.frames) -
                                          cv::Point(10, 10),
                                      cv::Size(20, 20));
                trackers.emplace_back().setRegion(region);
                trackers.back().hueBins = join.hueBins;
                plains.emplace_back().region = region;
                plains.back().hueBins = join.hueBins;
            }
            // A window that collapsed, to take the re-seeding path on both sides.
            if (frameNumber == 18) {
                trackers[0].searchWindow.width = 0;
                plains[0].searchWindow.width = 0;
            }
            for (size_t t = 0; t < trackers.size(); ++t)
                for (int step = 0; step < 3; ++step) {
                    const cv::RotatedRect expected = plains[t].step();
                    const cv::RotatedRect result = trackers[t].step();
                    lostSteps += t == vanishingDiscTracker && expected.boundingRect().area() <= 1;
                    expectSameStep(trackers[t], result, plains[t], expected,
                                   "frame " + std::to_string(frameNumber) + " tracker " +
                                       std::to_string(t) + " step " + std::to_string(step));
                }
        }
    }
    EXPECT_GT(lostSteps, 0) << "the tracker of the vanishing disc never lost it";
    ASSERT_EQ(trackers.size(), std::size(joining));
    EXPECT_FALSE(plains[lateTracker].modelPending) << "the late tracker never learned";
    resetTrackingState();
}

} // namespace
