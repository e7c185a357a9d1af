#include "tracking/camshift.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <sstream>

namespace {

struct Outcome
{
    cv::RotatedRect box;
    cv::Rect window;
    bool threw = false;
};

Outcome libraryCamShift(const cv::Mat &image, cv::Rect window, const cv::TermCriteria &criteria)
{
    Outcome outcome;
    try {
        outcome.box = cv::CamShift(image, window, criteria);
    } catch (const cv::Exception &) {
        outcome.threw = true;
    }
    outcome.window = window;
    return outcome;
}

// Reads the image only through the moments of the rectangles asked for, each
// checked to lie in the image.
Outcome restatedCamShift(const cv::Mat &image, cv::Rect window, const cv::TermCriteria &criteria)
{
    Outcome outcome;
    const cv::Rect whole(0, 0, image.cols, image.rows);
    cv::Point2d centroid;
    try {
        outcome.box = camShift(
            image.size(), window, criteria,
            [&](const cv::Rect &area) {
                EXPECT_EQ(area & whole, area) << "read beyond the image";
                return cv::moments(image(area & whole).clone());
            },
            centroid);
    } catch (const cv::Exception &) {
        outcome.threw = true;
    }
    outcome.window = window;
    return outcome;
}

std::string describe(const cv::Mat &image, const cv::Rect &window, const cv::TermCriteria &c)
{
    std::ostringstream text;
    text << "image " << image.size() << " window " << window << " criteria " << c.type << "/"
         << c.maxCount << "/" << c.epsilon;
    return text.str();
}

void expectSameAsLibrary(const cv::Mat &image, const cv::Rect &window,
                         const cv::TermCriteria &criteria)
{
    const Outcome expected = libraryCamShift(image, window, criteria);
    const Outcome restated = restatedCamShift(image, window, criteria);
    const std::string where = describe(image, window, criteria);
    ASSERT_EQ(restated.threw, expected.threw) << where;
    if (expected.threw)
        return;
    EXPECT_EQ(restated.window, expected.window) << where;
    // Bit for bit: the floats must be the very same values.
    EXPECT_EQ(restated.box.center, expected.box.center) << where;
    EXPECT_EQ(restated.box.size, expected.box.size) << where;
    EXPECT_EQ(restated.box.angle, expected.box.angle) << where;
}

enum class Content
{
    Noise,
    Blobs,
    Empty,
    Full,
    OnePixel,
    Stripe
};

cv::Mat probabilityImage(cv::RNG &rng, cv::Size size, Content content)
{
    cv::Mat image = cv::Mat::zeros(size, CV_8UC1);
    switch (content) {
    case Content::Noise:
        rng.fill(image, cv::RNG::UNIFORM, 0, 256);
        break;
    case Content::Blobs:
        for (int i = rng.uniform(1, 4); i > 0; --i)
            cv::ellipse(image,
                        cv::RotatedRect(cv::Point2f(rng.uniform(-10, size.width + 10),
                                                    rng.uniform(-10, size.height + 10)),
                                        cv::Size2f(rng.uniform(1, 80), rng.uniform(1, 80)),
                                        rng.uniform(0.f, 180.f)),
                        cv::Scalar(rng.uniform(1, 256)), cv::FILLED);
        break;
    case Content::Empty:
        break;
    case Content::Full:
        image.setTo(255);
        break;
    case Content::OnePixel:
        image.at<uchar>(rng.uniform(0, size.height), rng.uniform(0, size.width)) = 255;
        break;
    case Content::Stripe:
        image.col(rng.uniform(0, size.width)).setTo(200);
        break;
    }
    return image;
}

cv::Rect randomWindow(cv::RNG &rng, cv::Size size)
{
    switch (rng.uniform(0, 6)) {
    case 0: // anywhere, possibly beyond the image
        return cv::Rect(rng.uniform(-40, size.width + 40), rng.uniform(-40, size.height + 40),
                        rng.uniform(1, 90), rng.uniform(1, 90));
    case 1: // one pixel
        return cv::Rect(rng.uniform(0, size.width), rng.uniform(0, size.height), 1, 1);
    case 2: // the whole image and more
        return cv::Rect(-rng.uniform(0, 5), -rng.uniform(0, 5), size.width + rng.uniform(0, 10),
                        size.height + rng.uniform(0, 10));
    case 3: // against the right or bottom edge
        return cv::Rect(size.width - rng.uniform(1, 20), size.height - rng.uniform(1, 20),
                        rng.uniform(1, 30), rng.uniform(1, 30));
    case 4: // empty or negative: the library refuses it
        return cv::Rect(rng.uniform(0, size.width), rng.uniform(0, size.height), rng.uniform(-3, 1),
                        rng.uniform(-3, 3));
    default: // inside
        return cv::Rect(rng.uniform(0, size.width), rng.uniform(0, size.height), 1, 1) |
               cv::Rect(rng.uniform(0, size.width), rng.uniform(0, size.height), 1, 1);
    }
}

TEST(CamShiftRestated, MatchesTheLibraryOnRandomAndAdversarialCases)
{
    cv::RNG rng(20261215);
    const cv::TermCriteria criteria[] = {
        {cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 1.0},
        {cv::TermCriteria::COUNT, 3, 0},
        {cv::TermCriteria::EPS, 0, 0.5},
        {cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 1, 0},
        {cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 3.0},
        {cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 1.5},
    };
    const cv::Size sizes[] = {{1, 1}, {1, 7}, {9, 1}, {3, 2}, {17, 13}, {64, 48}, {123, 77}};
    for (int i = 0; i < 6000; ++i) {
        const cv::Size size = i % 3 ? cv::Size(rng.uniform(1, 160), rng.uniform(1, 120))
                                    : sizes[rng.uniform(0, int(std::size(sizes)))];
        const cv::Mat image = probabilityImage(rng, size, Content(rng.uniform(0, 6)));
        expectSameAsLibrary(image, randomWindow(rng, size),
                            criteria[rng.uniform(0, int(std::size(criteria)))]);
        if (testing::Test::HasFailure())
            return;
    }
}

} // namespace
