#include "tracking/objecttracker.h"
#include "tracking/trackingstate.h"
#include "trackingfixtures.h"

#include <functional>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

namespace {

// The tracker's step done the plain way: the whole frame back-projected again
// at every call, and cv::CamShift itself.
struct PlainTracker
{
    int hueBins = 16;
    bool modelPending = true;
    cv::Rect region;
    cv::Rect learnedRegion;
    cv::Rect searchWindow;
    cv::Mat hueHistogram, backProjection;

    cv::RotatedRect step(const PlainFrame &plain)
    {
        const float hueRange[] = {0, 180};
        const float *ranges[] = {hueRange};
        const cv::Rect frame(0, 0, currentFrame.cols, currentFrame.rows);
        if (modelPending) {
            learnedRegion = region & frame;
            if (learnedRegion.empty())
                return cv::RotatedRect();
            const cv::Mat hueView(plain.hueImage, learnedRegion);
            const cv::Mat maskView(plain.mask, learnedRegion);
            cv::calcHist(&hueView, 1, nullptr, maskView, hueHistogram, 1, &hueBins, ranges);
            cv::normalize(hueHistogram, hueHistogram, 0, 255, cv::NORM_MINMAX);
            searchWindow = learnedRegion;
            modelPending = false;
        }
        backProjection = plain.backProjection(hueHistogram);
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

// Results, windows and models are compared whole; the tracker's images hold
// only parts of the frame, which are compared with the same parts of the plain
// images.
void expectSameStep(const ObjectTracker &tracker, const cv::RotatedRect &result,
                    const PlainTracker &plain, const PlainFrame &plainFrame,
                    const cv::RotatedRect &expected, bool learnedNow, const std::string &where)
{
    EXPECT_EQ(result.center, expected.center) << where;
    EXPECT_EQ(result.size, expected.size) << where;
    EXPECT_EQ(result.angle, expected.angle) << where;
    EXPECT_EQ(tracker.searchWindow, plain.searchWindow) << where;
    EXPECT_EQ(tracker.modelPending, plain.modelPending) << where;
    EXPECT_TRUE(same(tracker.hueHistogram, plain.hueHistogram)) << where;
    if (learnedNow) {
        const cv::Rect learned = plain.learnedRegion;
        EXPECT_TRUE(same(tracker.hsvImage, plainFrame.hsvImage(learned))) << where;
        EXPECT_TRUE(same(tracker.hueImage, plainFrame.hueImage(learned))) << where;
        EXPECT_TRUE(same(tracker.mask, plainFrame.mask(learned))) << where;
    }
    if (plain.modelPending || tracker.backProjection.empty())
        return;
    const cv::Rect area = tracker.backProjectionArea;
    ASSERT_EQ(area & cv::Rect(0, 0, currentFrame.cols, currentFrame.rows), area) << where;
    EXPECT_TRUE(same(tracker.backProjection, plain.backProjection(area))) << where;
}

struct Scene
{
    cv::Size size;
    std::vector<MovingDisc> discs;
    int frames;
    // The last disc leaves: not drawn from this frame on.
    int vanishAt = 1 << 30;
    // A saturated backdrop, drawn before the discs, or none.
    cv::Scalar backdrop = backgroundColour;
};

struct Joining
{
    int frame;
    // The disc whose centre the region is put around, or -1 for `region` as given.
    int disc;
    cv::Rect region;
    int hueBins = 16;
};

cv::Mat sceneFrame(const Scene &scene, int i)
{
    std::vector<MovingDisc> shown = scene.discs;
    if (i >= scene.vanishAt)
        shown.pop_back();
    cv::Mat frame = discFrame(scene.size, {}, 0, 1);
    frame.setTo(scene.backdrop);
    for (const MovingDisc &disc : shown)
        cv::circle(frame, disc.centreAt(i, scene.frames), disc.radius, disc.colour, cv::FILLED);
    return frame;
}

// Steps trackers and their plain twins through the scenes, three steps a
// frame, and compares every step. `beforeSteps` may change both at a frame.
class DifferentialRun
{
public:
    std::vector<ObjectTracker> trackers;
    std::vector<PlainTracker> plains;
    std::vector<std::vector<cv::RotatedRect>> results;

    void run(const std::vector<Scene> &scenes, const std::vector<Joining> &joining,
             const std::function<void(int frame, DifferentialRun &)> &beforeSteps = {})
    {
        int frameNumber = 0;
        for (const Scene &scene : scenes)
            for (int i = 0; i < scene.frames; ++i, ++frameNumber) {
                setCurrentFrame(sceneFrame(scene, i));
                join(scene, i, frameNumber, joining);
                if (beforeSteps)
                    beforeSteps(frameNumber, *this);
                stepAll(frameNumber);
            }
    }

private:
    void join(const Scene &scene, int i, int frameNumber, const std::vector<Joining> &joining)
    {
        for (const Joining &joins : joining) {
            if (joins.frame != frameNumber)
                continue;
            cv::Rect region = joins.region;
            if (joins.disc >= 0)
                region = cv::Rect(scene.discs[joins.disc].centreAt(i, scene.frames) -
                                      cv::Point(region.width / 2, region.height / 2),
                                  region.size());
            trackers.emplace_back().setRegion(region);
            trackers.back().hueBins = joins.hueBins;
            plains.emplace_back().region = region;
            plains.back().hueBins = joins.hueBins;
            results.emplace_back();
        }
    }

    void stepAll(int frameNumber)
    {
        const PlainFrame plainFrame(currentFrame);
        for (size_t t = 0; t < trackers.size(); ++t)
            for (int step = 0; step < 3; ++step) {
                const bool pending = plains[t].modelPending;
                const cv::RotatedRect expected = plains[t].step(plainFrame);
                const cv::RotatedRect result = trackers[t].step();
                results[t].push_back(expected);
                expectSameStep(trackers[t], result, plains[t], plainFrame, expected,
                               pending && !plains[t].modelPending,
                               "frame " + std::to_string(frameNumber) + " tracker " +
                                   std::to_string(t) + " step " + std::to_string(step));
            }
    }
};

int lostSteps(const std::vector<cv::RotatedRect> &results)
{
    return int(std::count_if(results.begin(), results.end(), [](const cv::RotatedRect &r) {
        return r.boundingRect().area() <= 1;
    }));
}

using TrackerDifferential = TrackingStateReset;

// Trackers join at given frames of the first scene; the second scene has
// another frame size, whose pixel count is no multiple of 16, and the trackers
// go on into it as they would in a new run. One tracker has more bins than a
// sixteen-entry lookup holds.
TEST_F(TrackerDifferential, TrackersJoiningLosingAndChangingFrameSize)
{
    const cv::Scalar greenish(60, 200, 30);
    const std::vector<Scene> scenes = {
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
         16},
    };
    // In order of joining; the last region lies beyond the first scene's frame.
    const std::vector<Joining> joining = {{0, 0, {0, 0, 24, 24}},
                                          {0, 1, {0, 0, 24, 24}},
                                          {2, 1, {0, 0, 30, 30}, 40},
                                          {5, 2, {0, 0, 20, 20}},
                                          {9, -1, {300, 300, 60, 50}}};
    const size_t vanishingDiscTracker = 3;
    const size_t lateTracker = 4;
    DifferentialRun run;
    // A window that collapses, to take the re-seeding path on both sides.
    run.run(scenes, joining, [](int frame, DifferentialRun &run) {
        if (frame == 18) {
            run.trackers[0].searchWindow.width = 0;
            run.plains[0].searchWindow.width = 0;
        }
    });
    ASSERT_EQ(run.trackers.size(), joining.size());
    EXPECT_GT(lostSteps(run.results[vanishingDiscTracker]), 0)
        << "the tracker of the vanishing disc never lost it";
    EXPECT_FALSE(run.plains[lateTracker].modelPending) << "the late tracker never learned";
}

// Discs that run into every edge and leave, a tracker whose colour fills the
// frame so that its window grows to the whole frame, one-pixel regions, and
// frame sizes that are no multiple of the analysis' tiles, shrinking below the
// windows and growing again.
TEST_F(TrackerDifferential, WindowsAtEveryEdgeAndGrowingToTheWholeFrame)
{
    const cv::Scalar green(0, 200, 0);
    const auto edgeDiscs = [](cv::Size size) {
        const cv::Point centre(size.width / 2, size.height / 2);
        return std::vector<MovingDisc>{
            {redColour, centre, {-20, size.height / 3}, 14},
            {blueColour, centre, {size.width + 20, size.height / 2}, 14},
            {cv::Scalar(0, 220, 220), centre, {size.width / 3, -20}, 12},
            {cv::Scalar(220, 0, 220), centre, {2 * size.width / 3, size.height + 20}, 12}};
    };
    std::vector<Scene> scenes = {{{197, 131}, edgeDiscs({197, 131}), 14},
                                 {{70, 45}, edgeDiscs({70, 45}), 6},
                                 {{301, 259}, edgeDiscs({301, 259}), 10}};
    // The green backdrop: the green tracker's window spreads over all of it.
    scenes.push_back({{129, 67}, edgeDiscs({129, 67}), 6, 1 << 30, green});
    std::vector<Joining> joining;
    for (int disc = 0; disc < 4; ++disc)
        joining.push_back({0, disc, {0, 0, 10, 10}});
    joining.push_back({0, 0, {0, 0, 1, 1}});
    joining.push_back({3, 1, {0, 0, 1, 2}});
    joining.push_back({1, -1, {0, 0, 197, 131}});
    // Learns green from the backdrop of the last scene.
    joining.push_back({30, -1, {10, 10, 20, 20}});
    DifferentialRun run;
    run.run(scenes, joining);

    int edgeSteps = 0;
    for (const std::vector<cv::RotatedRect> &results : run.results)
        for (const cv::RotatedRect &result : results) {
            const cv::Rect box = result.boundingRect();
            edgeSteps += box.area() > 1 && (box.x <= 0 || box.y <= 0);
        }
    EXPECT_GT(edgeSteps, 0) << "no window reached an edge";
    const ObjectTracker &greenTracker = run.trackers.back();
    EXPECT_EQ(greenTracker.searchWindow.area(), 129 * 67) << "the window did not grow to the frame";
    EXPECT_GT(lostSteps(run.results[1]), 0) << "no disc was lost beyond an edge";
}

// 64 trackers on 64 discs of their own, some joining late.
TEST_F(TrackerDifferential, SixtyFourTrackers)
{
    Scene scene{{611, 353}, {}, 8};
    for (int i = 0; i < 64; ++i) {
        cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(i * 180 / 64, 230, 230)), bgr;
        cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
        const cv::Vec3b colour = bgr.at<cv::Vec3b>(0, 0);
        const cv::Point home(38 + (i % 8) * 76, 22 + (i / 8) * 44);
        scene.discs.push_back({cv::Scalar(colour[0], colour[1], colour[2]), home,
                               home + cv::Point(i % 3 * 6 - 6, i % 5 * 2 - 4), 12});
    }
    std::vector<Joining> joining;
    for (int i = 0; i < 64; ++i)
        joining.push_back({i % 4 == 3 ? 4 : 0, i, {0, 0, 14, 14}});
    DifferentialRun run;
    run.run({scene}, joining);
    ASSERT_EQ(run.trackers.size(), 64u);
}

} // namespace
