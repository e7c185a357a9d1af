#include "tracking/trackingpass.h"
#include "tracking/trackingstate.h"
#include "trackingfixtures.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

namespace {

// An object of a clear colour on a path through a scene, drawn in list order
// (later ones in front).
struct SceneObject
{
    cv::Scalar colour;
    std::vector<cv::Point> path;
    int radius;
    // From this frame on its colour fades to grey, over `fadeFrames`.
    int fadeFrom = 1 << 30;
    int fadeFrames = 10;

    cv::Point centreAt(int frame, int frames) const;
    cv::Scalar colourAt(int frame) const;
};

struct LossScene
{
    std::string name;
    cv::Size size;
    int frames;
    std::vector<SceneObject> objects;
    // The objects followed; a tracker is made around each on frame 1.
    std::vector<int> followed;
    // A grey pillar in front of every object, or none.
    cv::Rect pillar;
    // The light at the first and the last frame, changing evenly between.
    double lightFrom = 1;
    double lightTo = 1;
    // A bar behind every object, in a colour, or none.
    cv::Rect bar = {};
    cv::Scalar barColour = {};
};

cv::Point SceneObject::centreAt(int frame, int frames) const
{
    const double along = double(frame) / (frames - 1) * (path.size() - 1);
    const int leg = std::min(int(along), int(path.size()) - 2);
    const double t = along - leg;
    return path[leg] + cv::Point(cvRound(t * (path[leg + 1] - path[leg]).x),
                                 cvRound(t * (path[leg + 1] - path[leg]).y));
}

cv::Scalar SceneObject::colourAt(int frame) const
{
    const double faded = std::clamp(double(frame - fadeFrom) / fadeFrames, 0.0, 1.0);
    const double grey = (colour[0] + colour[1] + colour[2]) / 3;
    return colour * (1 - faded) + cv::Scalar::all(grey) * faded;
}

// Grey with weak, blotchy colour and fine grain: much of it passes the
// trackers' mask with hues all over the circle, as real footage does.
cv::Mat texturedBackground(cv::Size size)
{
    cv::RNG rng(7);
    cv::Mat grain(size, CV_8UC1);
    rng.fill(grain, cv::RNG::NORMAL, 105, 20);
    cv::Mat background;
    cv::cvtColor(grain, background, cv::COLOR_GRAY2BGR);
    cv::Mat blotches(size / 16, CV_8UC3);
    rng.fill(blotches, cv::RNG::UNIFORM, 0, 14);
    cv::resize(blotches, blotches, size, 0, 0, cv::INTER_CUBIC);
    background += blotches;
    background -= cv::Scalar::all(7);
    return background;
}

// The scene at a frame, with fresh sensor noise.
cv::Mat sceneFrame(const LossScene &scene, const cv::Mat &background, int frame)
{
    cv::Mat image = background.clone();
    cv::rectangle(image, scene.bar, scene.barColour, cv::FILLED);
    for (const SceneObject &object : scene.objects)
        cv::circle(image, object.centreAt(frame, scene.frames), object.radius,
                   object.colourAt(frame), cv::FILLED, cv::LINE_AA);
    if (!scene.pillar.empty())
        cv::rectangle(image, scene.pillar, cv::Scalar(128, 128, 128), cv::FILLED);
    cv::Mat noise(image.size(), CV_16SC3);
    cv::RNG(frame + 1).fill(noise, cv::RNG::NORMAL, 0, 3);
    cv::Mat noisy;
    image.convertTo(noisy, CV_16SC3);
    noisy += noise;
    const double light = scene.lightFrom + (scene.lightTo - scene.lightFrom) * frame / scene.frames;
    noisy.convertTo(image, CV_8UC3, light);
    return image;
}

// How much of an object shows, and where: the part of its disc neither outside
// the frame, behind the pillar or a later object, nor faded. An object part
// faded counts as neither shown nor gone.
struct Showing
{
    double share;
    cv::Point2d centre;
};

Showing showingOf(const LossScene &scene, int index, int frame)
{
    const SceneObject &object = scene.objects[index];
    cv::Mat alone = cv::Mat::zeros(2 * object.radius + 3, 2 * object.radius + 3, CV_8UC1);
    cv::circle(alone, cv::Point(object.radius + 1, object.radius + 1), object.radius, 255,
               cv::FILLED);
    cv::Mat shown = cv::Mat::zeros(scene.size, CV_8UC1);
    cv::circle(shown, object.centreAt(frame, scene.frames), object.radius, 255, cv::FILLED);
    for (std::size_t later = index + 1; later < scene.objects.size(); ++later)
        cv::circle(shown, scene.objects[later].centreAt(frame, scene.frames),
                   scene.objects[later].radius, 0, cv::FILLED);
    if (!scene.pillar.empty())
        shown(scene.pillar & cv::Rect(cv::Point(), scene.size)).setTo(0);
    const cv::Moments moments = cv::moments(shown, true);
    if (moments.m00 == 0)
        return {0, {}};
    const cv::Point2d centre(moments.m10 / moments.m00, moments.m01 / moments.m00);
    if (frame >= object.fadeFrom)
        return {frame >= object.fadeFrom + object.fadeFrames ? 0.0 : 0.3, centre};
    return {moments.m00 / cv::countNonZero(alone), centre};
}

struct Judgement
{
    // Frames where the tracker was drawn away from its object.
    std::vector<int> drawnAstray;
    // Frames where its object was gone for a while and it was still drawn.
    std::vector<int> drawnWhileGone;
    // Frames where its object had shown for a while and it was not drawn.
    std::vector<int> notDrawnWhileShown;
    // Frames where none of its object showed and it was drawn.
    std::vector<int> drawnWhileHidden;
    // Frames where its object had shown whole for `grace` frames and it was
    // not drawn, or drawn more than `nearWhole` pixels off its centre.
    std::vector<int> missedWhileWhole;
    int lostFrames = 0;
};

// How near the drawn centre must be to a whole object's.
const double nearWhole = 8;

// An object is gone where less than a tenth of it shows, and shown where more
// than half of it does; a tracker gets `grace` frames to notice either.
std::vector<Judgement> playAndJudge(const LossScene &scene, int grace)
{
    const cv::Mat background = texturedBackground(scene.size);
    std::vector<Judgement> judgements(scene.followed.size());
    std::vector<int> goneFor(scene.followed.size(), 0), shownFor(scene.followed.size(), 0),
        wholeFor(scene.followed.size(), 0);
    for (int frame = 0; frame < scene.frames; ++frame) {
        cv::Mat image = sceneFrame(scene, background, frame);
        if (frame == 1)
            for (int index : scene.followed) {
                const SceneObject &object = scene.objects[index];
                const int side = 2 * object.radius + 6;
                ObjectTracker tracker;
                tracker.setRegion(
                    cv::Rect(object.centreAt(frame, scene.frames) - cv::Point(side / 2, side / 2),
                             cv::Size(side, side)));
                trackerList.append(tracker);
            }
        const std::vector<Sighting> sightings = trackFrame(image);
        for (std::size_t t = 0; t < sightings.size(); ++t) {
            const int index = scene.followed[t];
            const Showing showing = showingOf(scene, index, frame);
            const double share = showing.share;
            goneFor[t] = share < 0.1 ? goneFor[t] + 1 : 0;
            shownFor[t] = share > 0.5 ? shownFor[t] + 1 : 0;
            wholeFor[t] = share > 0.999 ? wholeFor[t] + 1 : 0;
            const Sighting &sighting = sightings[t];
            Judgement &judgement = judgements[t];
            judgement.lostFrames += !sighting.ellipse;
            const SceneObject &object = scene.objects[index];
            if (sighting.ellipse && share > 0.1 &&
                cv::norm(showing.centre - cv::Point2d(sighting.ellipse->center)) > object.radius)
                judgement.drawnAstray.push_back(frame);
            if (sighting.ellipse && goneFor[t] > grace)
                judgement.drawnWhileGone.push_back(frame);
            if (!sighting.ellipse && shownFor[t] > grace)
                judgement.notDrawnWhileShown.push_back(frame);
            if (sighting.ellipse && share == 0)
                judgement.drawnWhileHidden.push_back(frame);
            if (wholeFor[t] > grace &&
                (!sighting.ellipse ||
                 cv::norm(showing.centre - cv::Point2d(sighting.ellipse->center)) > nearWhole))
                judgement.missedWhileWhole.push_back(frame);
        }
    }
    return judgements;
}

std::string framesText(const std::vector<int> &frames)
{
    std::string text;
    for (int frame : frames)
        text += std::to_string(frame) + " ";
    return text.empty() ? "none" : text;
}

using ObjectLossTest = TrackingStateReset;

const cv::Scalar red(30, 30, 220);
const cv::Scalar orange(0, 140, 250);
const cv::Scalar blue(220, 90, 20);
const cv::Scalar green(40, 200, 40);
const cv::Scalar yellow(20, 220, 230);
const cv::Scalar magenta(200, 40, 210);

// A tracker is drawn only on its object; within a few frames of the object
// going it is no longer drawn, and within five of the object showing again
// (where it went) it is drawn on it again.
TEST_F(ObjectLossTest, TrackerSaysWhenItHasLostItsObjectAndTakesItUpWhenItComesBack)
{
    const cv::Size size(320, 240);
    const std::vector<LossScene> scenes = {
        {"leaving the view", size, 60, {{red, {{120, 120}, {420, 120}}, 16}}, {0}, {}},
        {"leaving beside a related colour",
         size,
         60,
         {{orange, {{290, 150}, {290, 150}}, 18}, {red, {{120, 110}, {420, 110}}, 16}},
         {1},
         {}},
        {"behind a pillar and out on its far side",
         size,
         60,
         {{red, {{40, 120}, {290, 120}}, 14}},
         {0},
         {140, 0, 56, 240}},
        {"turning grey", size, 50, {{red, {{100, 120}, {180, 120}}, 18, 20}}, {0}, {}},
        {"five crossing and hiding one another",
         size,
         80,
         {{red, {{40, 60}, {280, 180}}, 16},
          {green, {{280, 60}, {40, 180}}, 16},
          {blue, {{160, 30}, {160, 210}}, 16},
          {yellow, {{40, 120}, {280, 120}}, 16},
          {magenta, {{280, 200}, {40, 40}}, 16}},
         {0, 1, 2, 3, 4},
         {}},
    };
    for (const LossScene &scene : scenes) {
        resetTrackingState();
        const std::vector<Judgement> judgements = playAndJudge(scene, 3);
        for (std::size_t t = 0; t < judgements.size(); ++t) {
            SCOPED_TRACE(scene.name + ", tracker of object " + std::to_string(scene.followed[t]));
            EXPECT_TRUE(judgements[t].drawnAstray.empty())
                << "drawn away from its object at " << framesText(judgements[t].drawnAstray);
            EXPECT_TRUE(judgements[t].drawnWhileGone.empty())
                << "drawn while its object was gone at "
                << framesText(judgements[t].drawnWhileGone);
            EXPECT_TRUE(judgements[t].notDrawnWhileShown.empty())
                << "not drawn while its object showed at "
                << framesText(judgements[t].notDrawnWhileShown);
        }
    }
}

// An object that moves on while hidden comes out where its motion leads, far
// from where it was last seen: the search follows that motion and widens the
// longer it lasts. It is drawn on no frame while wholly hidden, and on every
// frame from the fifth it shows whole, near its centre.
TEST_F(ObjectLossTest, ObjectMovingBehindAPillarIsTakenUpWhereItComesOut)
{
    const int radius = 20;
    const struct
    {
        int frameWidth;
        int pillarWidth;
        int pixelsPerFrame;
    } cases[] = {{320, 2 * radius, 6},  {320, 4 * radius, 4}, {320, 4 * radius, 6},
                 {320, 4 * radius, 10}, {640, 4 * radius, 4}, {640, 2 * radius, 10}};
    for (const auto &test : cases) {
        resetTrackingState();
        const int frames = (test.frameWidth - 80) / test.pixelsPerFrame;
        const int endX = 30 + test.pixelsPerFrame * (frames - 1);
        const LossScene scene{"pillar", {test.frameWidth, 240},
                              frames,   {{red, {{30, 120}, {endX, 130}}, radius}},
                              {0},      {test.frameWidth / 2 - 60, 0, test.pillarWidth, 240}};
        const Judgement judgement = playAndJudge(scene, 4).front();
        SCOPED_TRACE(std::to_string(test.frameWidth) + " px wide, behind a pillar " +
                     std::to_string(test.pillarWidth) + " px wide, at " +
                     std::to_string(test.pixelsPerFrame) + " px a frame");
        EXPECT_GT(judgement.lostFrames, 0) << "the object never hid";
        EXPECT_TRUE(judgement.drawnWhileHidden.empty())
            << "drawn while hidden at " << framesText(judgement.drawnWhileHidden);
        EXPECT_TRUE(judgement.missedWhileWhole.empty())
            << "not drawn on its whole object at " << framesText(judgement.missedWhileWhole);
        EXPECT_TRUE(judgement.drawnAstray.empty())
            << "drawn away from its object at " << framesText(judgement.drawnAstray);
    }
}

// A tracker that finds nothing on its first frame never held its object:
// it searches around its selection, and takes the object up when it comes.
TEST_F(ObjectLossTest, TrackerLostOnItsFirstFrameTakesItsObjectUpAroundItsSelection)
{
    const cv::Mat background(240, 320, CV_8UC3, backgroundColour);
    const cv::Rect selection(200, 150, 20, 20);
    cv::Mat first = background.clone();
    first.at<cv::Vec3b>(160, 210) = cv::Vec3b(30, 30, 220);
    ObjectTracker tracker;
    tracker.setRegion(selection);
    trackerList.append(tracker);
    ASSERT_FALSE(trackFrame(first).front().ellipse) << "a single pixel was taken for an object";
    for (int frame = 1; frame <= 3; ++frame) {
        cv::Mat image = background.clone();
        cv::circle(image, {212, 158}, 12, red, cv::FILLED, cv::LINE_AA);
        const Sighting sighting = trackFrame(image).front();
        if (frame < 3)
            continue;
        ASSERT_TRUE(sighting.ellipse) << "not taken up on frame " << frame;
        EXPECT_LT(cv::norm(cv::Point2f(212, 158) - sighting.ellipse->center), 3);
    }
}

// A disc rolling along a long bar of its own colour: CamShift's window grows
// along the bar a little each frame, which the usual size follows. No ellipse
// held has an axis beyond three times the disc's when the tracker learned it;
// the tracker loses the disc instead.
TEST_F(ObjectLossTest, TrackerSpreadingAlongABarOfItsColourDoesNotHoldIt)
{
    LossScene scene{"along a bar", {320, 240}, 60, {{red, {{40, 118}, {280, 118}}, 14}}, {0}, {}};
    scene.bar = cv::Rect(0, 98, 320, 8);
    scene.barColour = red;
    const cv::Mat background = texturedBackground(scene.size);
    float learned = 0, longest = 0;
    for (int frame = 0; frame < scene.frames; ++frame) {
        cv::Mat image = sceneFrame(scene, background, frame);
        if (frame == 1) {
            ObjectTracker tracker;
            tracker.setRegion(cv::Rect(
                scene.objects[0].centreAt(1, scene.frames) - cv::Point(10, 10), cv::Size(20, 20)));
            trackerList.append(tracker);
        }
        const std::vector<Sighting> sightings = trackFrame(image);
        if (sightings.empty() || !sightings[0].ellipse)
            continue;
        const cv::Size2f axes = sightings[0].ellipse->size;
        // What the tracker learned: its selection's side, or its first ellipse's axis.
        if (learned == 0)
            learned = std::max({20.0f, axes.width, axes.height});
        else
            longest = std::max({longest, axes.width, axes.height});
    }
    ASSERT_GT(learned, 0) << "the disc was never held";
    EXPECT_LE(longest, 3 * learned);
}

// An object that barely showed when it was selected, over a noisy
// background: from the next frame on it shows whole, and it is followed.
TEST_F(ObjectLossTest, ObjectBarelyShownWhenSelectedIsFollowedOnceItShows)
{
    const cv::Size size(320, 240);
    // Coloured noise of every hue, much of which passes the trackers' mask.
    cv::Mat background(size, CV_8UC3);
    cv::RNG(5).fill(background, cv::RNG::UNIFORM, cv::Scalar::all(50), cv::Scalar::all(110));
    const auto noisy = [](cv::Mat image, int frame) {
        cv::Mat noise(image.size(), CV_16SC3), withNoise;
        cv::RNG(frame + 1).fill(noise, cv::RNG::NORMAL, 0, 3);
        image.convertTo(withNoise, CV_16SC3);
        withNoise += noise;
        withNoise.convertTo(image, CV_8UC3);
        return image;
    };
    cv::Mat first = background.clone();
    first(cv::Rect(120, 120, 2, 2)).setTo(red);
    ObjectTracker tracker;
    tracker.setRegion(cv::Rect(111, 111, 20, 20));
    trackerList.append(tracker);
    cv::Mat image = noisy(first, 0);
    trackFrame(image);
    int followed = 0;
    const int frames = 34;
    for (int frame = 1; frame <= frames; ++frame) {
        const cv::Point centre(121 + 2 * frame, 121);
        cv::Mat shown = background.clone();
        cv::circle(shown, centre, 22, red, cv::FILLED, cv::LINE_AA);
        image = noisy(shown, frame);
        const Sighting sighting = trackFrame(image).front();
        followed +=
            sighting.ellipse && cv::norm(cv::Point2f(centre) - sighting.ellipse->center) <= 8;
    }
    EXPECT_GE(followed, frames - 3);
}

TEST_F(ObjectLossTest, SlowlyChangingLightLosesNothing)
{
    const LossScene scene{"dimming and brightening",
                          {320, 240},
                          90,
                          {{red, {{60, 50}, {260, 60}, {60, 50}}, 16},
                           {blue, {{260, 120}, {60, 110}, {260, 120}}, 16},
                           {green, {{160, 190}, {50, 200}, {270, 190}}, 16}},
                          {0, 1, 2},
                          {},
                          1.0,
                          0.55};
    const std::vector<Judgement> judgements = playAndJudge(scene, 0);
    for (std::size_t t = 0; t < judgements.size(); ++t)
        EXPECT_EQ(judgements[t].lostFrames, 0) << "tracker of object " << t;
}

} // namespace
