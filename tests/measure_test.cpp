/*
 * Checks how pixels become world coordinates, how calibrations are written and read, how typed
 * lengths and points are parsed, and how three samples give velocity and acceleration. Expected
 * values are worked out independently of the code, from simple geometry, a known projection or a
 * parabola. Functions that can refuse their input return an optional, so tests make sure of a
 * value before they use it. No state is shared between tests, so they can run in any order.
 */
#include "measure/calibration.h"
#include "measure/kinematics.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

// Calibration and kinematics, on numbers alone.

namespace {

// The scale line runs from (100, 100) to (100, 300), 200 pixels for a length of 2, hence 100
// pixels to the unit. No plane is set, so the mapping rests on the scale line, the origin and the
// axis angle.
Calibration scaled(double xAxisDeg, cv::Point2d origin)
{
    Calibration calibration;
    calibration.unit = "m";
    calibration.scale = Calibration::ScaleLine{{100, 100}, {100, 300}, 2};
    calibration.origin = origin;
    calibration.xAxisDeg = xAxisDeg;
    return calibration;
}

} // namespace

// 100 pixels a metre; y points up, 90 degrees counter-clockwise from x.
TEST(CalibrationTest, ScaleLineMapsPixelsAlongItsAxesFromItsOrigin)
{
    // Rows of the image count downwards, so up is a smaller y. With the origin at (100, 200),
    // pixel (250, 150) lies 150 to the right and 50 above, which gives (1.5, 0.5). With the x axis
    // turned to 90 degrees, 100 pixels up is x = 1 and 100 pixels left is y = 1.
    const struct
    {
        const char *name;
        double xAxisDeg;
        cv::Point2d pixel;
        cv::Point2d world;
    } cases[] = {
        {"along the rows", 0, {250, 150}, {1.5, 0.5}},
        {"above the origin is up", 0, {100, 100}, {0, 1}},
        {"x axis up the image", 90, {100, 100}, {1, 0}},
        {"x axis up the image, y to the left", 90, {0, 200}, {0, 1}},
        {"x axis at 30 degrees",
         30,
         {100 + 100 * std::cos(CV_PI / 6), 200 - 100 * std::sin(CV_PI / 6)},
         {1, 0}},
    };
    for (const auto &test : cases) {
        const cv::Point2d world = WorldMapping(scaled(test.xAxisDeg, {100, 200}))(test.pixel);
        // The tolerance leaves room for rounding in the sine and cosine of the turned axes.
        EXPECT_NEAR(world.x, test.world.x, 1e-9) << test.name;
        EXPECT_NEAR(world.y, test.world.y, 1e-9) << test.name;
    }
}

// A camera looking at the ground at a slant: four known points of a grid
// map every other point of it back to within 1 % of its true distances.
TEST(CalibrationTest, SlantedPlaneMapsAGridBackToItsTrueDistances)
{
    // The last row makes the divisor grow with distance, which gives the perspective. Ground (0,
    // 0) lands on (180, 420); for (6, 8) the products are 740, 572 and 1.54, so it lands near
    // (480.5, 371.4).
    const cv::Matx33d groundToImage(60, 25, 180, -4, 22, 420, 0.01, 0.06, 1);
    const auto imageOf = [&](cv::Point2d ground) {
        const cv::Vec3d p = groundToImage * cv::Vec3d(ground.x, ground.y, 1);
        // The product is in homogeneous coordinates and becomes a pixel after division by its
        // third component.
        return cv::Point2d(p[0] / p[2], p[1] / p[2]);
    };
    Calibration calibration;
    calibration.unit = "m";
    // Image and ground points are paired by position, so both lists must go round the rectangle in
    // the same order.
    const std::array<cv::Point2d, 4> corners = {{{0, 0}, {6, 0}, {6, 8}, {0, 8}}};
    calibration.plane = Calibration::Plane{
        {imageOf(corners[0]), imageOf(corners[1]), imageOf(corners[2]), imageOf(corners[3])},
        corners};
    const WorldMapping toWorld(calibration);
    // The loops stop one short of 6 and 8 because each point is compared with its neighbours at x
    // + 1 and y + 1; those reach the rectangle's edge but do not leave it.
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 8; ++y) {
            const cv::Point2d here = toWorld(imageOf({double(x), double(y)}));
            const cv::Point2d right = toWorld(imageOf({x + 1.0, double(y)}));
            const cv::Point2d ahead = toWorld(imageOf({double(x), y + 1.0}));
            EXPECT_NEAR(cv::norm(right - here), 1, 0.01) << x << ", " << y;
            EXPECT_NEAR(cv::norm(ahead - here), 1, 0.01) << x << ", " << y;
        }
}

TEST(CalibrationTest, FileIsReadBackAsItWasWritten)
{
    Calibration calibration = scaled(12.5, {320, 400});
    calibration.recordedFps = 240;
    QString error;
    const std::optional<Calibration> read = calibrationOf(calibrationJson(calibration), error);
    // The optional is dereferenced from here on, so a refused file must end the test, with the
    // reader's message.
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_EQ(read->unit, "m");
    EXPECT_EQ(read->scale->to, cv::Point2d(100, 300));
    EXPECT_EQ(read->scale->length, 2);
    EXPECT_EQ(read->origin, cv::Point2d(320, 400));
    EXPECT_EQ(read->xAxisDeg, 12.5);
    EXPECT_EQ(read->recordedFps, 240);
    // One second at 30 frames a second is 30 frames; recorded at 240 a second they took 30 / 240 =
    // 0.125 s.
    EXPECT_NEAR(realSeconds(*read, 1, 30), 0.125, 1e-12);
}

TEST(CalibrationTest, MalformedFileIsRefusedWithWhatIsWrong)
{
    // A valid scale without enclosing braces, so a row can join it with other keys and be wrong in
    // one respect. Those rows begin with a QByteArray because two character arrays cannot be
    // added.
    const char scale[] = R"("scale": {"from": [0, 0], "to": [100, 0], "length": 1.5})";
    const struct
    {
        QByteArray json;
        // A fragment of the message, so the wording around it may change as long as it still names
        // the key or the problem.
        QString said;
    } cases[] = {
        {"{\"unit\": \"m\", ", "not JSON"},
        {"[1, 2]", "not a JSON object"},
        {QByteArray("{") + scale + "}", "\"unit\" must be one of mm, cm, m, km, in, ft"},
        {QByteArray("{\"unit\": \"furlong\", ") + scale + "}", "\"unit\" must be one of"},
        {"{\"unit\": \"m\"}", "give either \"scale\" or \"plane\""},
        {R"({"unit": "m", "scale": {"from": [0, 0], "to": [100, 0], "length": 0}})",
         "\"scale.length\" must be above 0"},
        {R"({"unit": "m", "scale": {"from": [5, 5], "to": [5, 5], "length": 1}})",
         "are the same point"},
        {R"({"unit": "m", "scale": {"from": [0], "to": [100, 0], "length": 1}})",
         "\"scale.from\" must be a pair of numbers"},
        {R"({"unit": "m", "scale": {"from": [0, "a"], "to": [100, 0], "length": 1}})",
         "\"scale.from[1]\" must be a number"},
        {QByteArray("{\"unit\": \"m\", ") + scale + ", \"recorded_fps\": -240}",
         "\"recorded_fps\" must be above 0"},
        {QByteArray("{\"unit\": \"m\", ") + scale + ", \"recorded_fsp\": 240}",
         "\"recorded_fsp\" is not a key of a calibration"},
        {R"({"unit": "m", "plane": {"image": [[0,0],[1,0],[1,1]], "world": [[0,0],[1,0],[1,1],[0,1]]}})",
         "\"plane.image\" must hold four points"},
        {R"({"unit": "m", "plane": {"image": [[0,0],[1,0],[2,0],[0,1]], "world": [[0,0],[1,0],[1,1],[0,1]]}})",
         "three of the plane's four points lie on one line"},
    };
    // An unknown key is refused too, so a misspelt recorded_fps is reported and not silently
    // ignored. Points (0,0), (1,0) and (2,0) of the last row share a line, and such points do not
    // fix a plane's mapping.
    for (const auto &test : cases) {
        QString error;
        EXPECT_FALSE(calibrationOf(test.json, error)) << test.json.toStdString();
        EXPECT_TRUE(error.contains(test.said))
            << test.json.toStdString() << ": " << error.toStdString();
    }
}

TEST(CalibrationTest, LengthIsANumberAndAUnit)
{
    const struct
    {
        const char *text;
        std::optional<std::pair<double, QString>> length;
    } cases[] = {
        {"1.5 m", std::make_pair(1.5, QString("m"))},
        {" 30cm ", std::make_pair(30.0, QString("cm"))},
        {"12 in", std::make_pair(12.0, QString("in"))},
        {".5 km", std::make_pair(0.5, QString("km"))},
        {"1.5", std::nullopt},
        {"0 m", std::nullopt},
        {"-2 ft", std::nullopt},
        {"3 yards", std::nullopt},
    };
    for (const auto &test : cases)
        EXPECT_EQ(lengthOf(test.text), test.length) << test.text;
}

TEST(CalibrationTest, PlanePointsAreFourPairsAndAUnit)
{
    using Four = std::array<cv::Point2d, 4>;
    // Shared by the two rows that differ in spacing and unit, to show that spacing does not alter
    // the points.
    const Four rectangle{{{0, 0}, {4, 0}, {4, 3}, {0, 3}}};
    const struct
    {
        const char *text;
        std::optional<std::pair<Four, QString>> points;
    } cases[] = {
        {"0 0, 4 0, 4 3, 0 3 m", std::make_pair(rectangle, QString("m"))},
        {" 0 0,4 0 , 4 3,0 3mm", std::make_pair(rectangle, QString("mm"))},
        {"-1.5 .5, 2 -3, 0 0, 7 7 ft",
         std::make_pair(Four{{{-1.5, 0.5}, {2, -3}, {0, 0}, {7, 7}}}, QString("ft"))},
        {"0 0, 4 0, 4 3, 0 3", std::nullopt},
        {"0 0, 4 0, 4 3 m", std::nullopt},
        {"0 0, 4 0, 4 3, 0 3, 1 1 m", std::nullopt},
        {"0,0, 4,0, 4,3, 0,3 m", std::nullopt},
        {"0 0, 4 0, 4 3, 0 3 yards", std::nullopt},
    };
    for (const auto &test : cases)
        EXPECT_EQ(planePointsOf(test.text), test.points) << test.text;
}

// The differences are exact for a parabola, at uneven steps too, and give
// nothing rather than 0 where a neighbour is missing.
TEST(KinematicsTest, DifferencesOfAParabolaAtUnevenStepsAreExactAndMissingNeighboursGiveNone)
{
    // The horizontal speed is a constant 3, and the second derivative of the height is -2 * 4.905
    // = -9.81.
    const auto thrown = [](double t) { return Sample{t, 3 * t, 2 + 5 * t - 4.905 * t * t}; };
    // The steps are 0.1 and 0.25. The chord from 0.9 to 1.25 has the slope 5 - 4.905 * 2.15 =
    // -5.54575, while the tangent at 1.0 has -4.81, so the expected vertical speed is not the
    // instantaneous one.
    const Motion motion = motionAt(thrown(0.9), thrown(1.0), thrown(1.25));
    ASSERT_TRUE(motion.vx && motion.vy && motion.ax && motion.ay);
    EXPECT_NEAR(*motion.vx, 3, 1e-9);
    EXPECT_NEAR(*motion.ax, 0, 1e-9);
    // The slopes on either side are -4.3195 and -6.03625. Twice their difference over the whole
    // 0.35 is -9.81, so the uneven steps cost no accuracy.
    EXPECT_NEAR(*motion.ay, -9.81, 1e-9);
    // The central difference over uneven steps is the slope of the chord.
    EXPECT_NEAR(*motion.vy, (thrown(1.25).y - thrown(0.9).y) / 0.35, 1e-9);
    // One neighbour is missing on each side in turn: without the sample before there is no
    // velocity, without the one after no acceleration.
    EXPECT_FALSE(motionAt(std::nullopt, thrown(1.0), thrown(1.1)).vx);
    EXPECT_FALSE(motionAt(thrown(0.9), thrown(1.0), std::nullopt).ay);
}
