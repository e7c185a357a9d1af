#include "playback/trackerlabels.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <string>

namespace {

const double pathSeconds = 2;
const cv::Scalar pathColour(255, 255, 0);
const cv::Scalar numberColour(255, 255, 255);
const cv::Scalar outlineColour(0, 0, 0);
const int numberFont = cv::FONT_HERSHEY_SIMPLEX;
// On screen, whatever the viewer's scale.
const double numberHeightOnScreen = 15;
const double pathWidthOnScreen = 2;
// A viewer shown at no size at all (minimized, say) is drawn for as if at this.
const double smallestViewScale = 0.05;

bool isShown(int tracker, const std::vector<Sighting> &sightings)
{
    return std::any_of(sightings.cbegin(), sightings.cend(),
                       [tracker](const Sighting &sighting) { return sighting.tracker == tracker; });
}

int thicknessFor(double widthOnScreen, double viewScale)
{
    return std::max(1, int(std::lround(widthOnScreen / viewScale)));
}

// Light on a dark outline, so that it reads on any background.
void drawNumber(cv::Mat &image, int tracker, const cv::Rect &box, double viewScale)
{
    const std::string text = std::to_string(tracker);
    const double fontScale =
        numberHeightOnScreen / viewScale / cv::getTextSize("0", numberFont, 1, 1, nullptr).height;
    const int thickness = std::max(1, int(std::lround(fontScale * 1.5)));
    const int outline = thickness + 2 * thicknessFor(1, viewScale);
    // Above the rectangle's right corner, or below it at the top of the frame.
    const cv::Size size = cv::getTextSize(text, numberFont, fontScale, outline, nullptr);
    const int gap = outline;
    const int top = box.y - gap - size.height >= 0 ? box.y - gap : box.br().y + gap + size.height;
    const cv::Point origin(
        std::clamp(box.br().x - size.width, 0, std::max(0, image.cols - size.width)), top);
    cv::putText(image, text, origin, numberFont, fontScale, outlineColour, outline, cv::LINE_AA);
    cv::putText(image, text, origin, numberFont, fontScale, numberColour, thickness, cv::LINE_AA);
}

} // namespace

void TrackerLabels::add(double seconds, const std::vector<Sighting> &sightings)
{
    for (auto path = paths.begin(); path != paths.end();)
        path = isShown(path->first, sightings) ? std::next(path) : paths.erase(path);
    for (const Sighting &sighting : sightings) {
        auto &path = paths[sighting.tracker];
        if (sighting.ellipse)
            path.emplace_back(seconds, sighting.ellipse->center);
        while (!path.empty() && path.front().first < seconds - pathSeconds)
            path.pop_front();
    }
}

void TrackerLabels::draw(cv::Mat &image, const std::vector<Sighting> &sightings,
                         double viewScale) const
{
    viewScale = std::max(viewScale, smallestViewScale);
    for (const Sighting &sighting : sightings) {
        const auto path = paths.find(sighting.tracker);
        if (path == paths.end() || path->second.size() < 2)
            continue;
        std::vector<cv::Point> points;
        for (const auto &[seconds, centre] : path->second)
            points.emplace_back(cvRound(centre.x), cvRound(centre.y));
        cv::polylines(image, points, false, pathColour, thicknessFor(pathWidthOnScreen, viewScale),
                      cv::LINE_AA);
    }
    for (const Sighting &sighting : sightings)
        if (sighting.ellipse)
            drawNumber(image, sighting.tracker, sighting.box, viewScale);
}
