#include "tracking/trackingpass.h"

#include "tracking/frameanalysis.h"
#include "tracking/trackingstate.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace {

const cv::Scalar overlayColour(0, 255, 0, 0);
const int overlayThickness = 2;

// The thresholds a rectangle must meet to be taken for the object.
struct Rule
{
    double leastMatch;
    double largestGrowth;
    double leastDensity;
};

// The rule by which a tracker holds its object or has lost it; a lost tracker
// must match better, and at a size nearer its usual one, to take it up again.
const Rule holdRule{0.5, 4, 0.1};
const Rule takeUpRule{0.7, 2.5, 0.25};
// How much each rectangle held moves the usual size: about the last ten frames.
const float usualSizeWeight = 0.1f;
// The searched area against the object's usual size, and its largest share of the frame.
const float searchScale = 5;
const float searchShareOfFrame = 0.5f;
// Windows of the searched area nearer where the object was last held count
// for more: one this many usual sizes away counts for e^-0.5 of its weight.
const float nearnessSpread = 2;

struct Steps
{
    std::optional<cv::RotatedRect> ellipse;
    cv::Rect box;
};

// The first step only tells whether anything is there; the second gives the
// ellipse and the third the rectangle.
Steps followSteps(ObjectTracker &tracker)
{
    if (tracker.step().boundingRect().area() <= 1)
        return {};
    const cv::RotatedRect ellipse = tracker.step();
    return {ellipse, tracker.step().boundingRect()};
}

double matchOf(const ObjectTracker &tracker, const cv::Rect &box)
{
    return box.area() > 1 ? tracker.matchOf(box) : 0;
}

// Whether `box`, found with this match, is the tracker's object.
bool holdsObject(ObjectTracker &tracker, const cv::Rect &box, double match, const Rule &rule)
{
    return box.area() > 1 && match >= rule.leastMatch &&
           (tracker.usualSize.empty() ||
            box.area() <= rule.largestGrowth * tracker.usualSize.area()) &&
           tracker.densityOf(box) >= rule.leastDensity;
}

void rememberHeld(ObjectTracker &tracker, const cv::Rect &box)
{
    tracker.lastSeen = box;
    const cv::Size2f size(box.size());
    tracker.usualSize = tracker.usualSize.empty()
                            ? size
                            : tracker.usualSize + (size - tracker.usualSize) * usualSizeWeight;
}

// Around where the tracker last held its object; around its selection if it never did.
cv::Rect searchAreaOf(const ObjectTracker &tracker)
{
    const cv::Rect frame(0, 0, currentFrame.cols, currentFrame.rows);
    const bool everHeld = !tracker.lastSeen.empty();
    const cv::Rect seen = everHeld ? tracker.lastSeen : tracker.region & frame;
    const cv::Size2f usual = everHeld ? tracker.usualSize : cv::Size2f(seen.size());
    const int width =
        std::max(1, cvRound(std::min(usual.width * searchScale, frame.width * searchShareOfFrame)));
    const int height = std::max(
        1, cvRound(std::min(usual.height * searchScale, frame.height * searchShareOfFrame)));
    const cv::Point centre(std::clamp(seen.x + seen.width / 2, 0, frame.width - 1),
                           std::clamp(seen.y + seen.height / 2, 0, frame.height - 1));
    return cv::Rect(centre.x - width / 2, centre.y - height / 2, width, height) & frame;
}

// The frame's analysis where the trackers will look, on all cores at once
// rather than a little for each tracker in turn.
void analyseWhereTrackersLook()
{
    std::vector<std::pair<HueBinning, cv::Rect>> areas;
    for (const ObjectTracker &tracker : trackerList)
        areas.emplace_back(tracker.binning(),
                           tracker.objectLost ? searchAreaOf(tracker) : tracker.areaToRead());
    workOutAhead(storedFrame(), areas);
}

Sighting heldSighting(const ObjectTracker &tracker, const Steps &steps, double match)
{
    Sighting sighting;
    sighting.tracker = tracker.number;
    sighting.ellipse = steps.ellipse;
    sighting.box = steps.box;
    sighting.match = float(match);
    return sighting;
}

Sighting lostSighting(const ObjectTracker &tracker, double match, const cv::Rect &searched)
{
    Sighting sighting;
    sighting.tracker = tracker.number;
    sighting.match = float(match);
    sighting.searched = searched;
    return sighting;
}

Sighting follow(ObjectTracker &tracker)
{
    const Steps steps = followSteps(tracker);
    if (tracker.modelPending)
        return Sighting();
    const double match = matchOf(tracker, steps.box);
    if (holdsObject(tracker, steps.box, match, holdRule)) {
        rememberHeld(tracker, steps.box);
        return heldSighting(tracker, steps, match);
    }
    tracker.objectLost = true;
    Sighting lost = lostSighting(tracker, match, searchAreaOf(tracker));
    lost.lostNow = true;
    return lost;
}

// Where in `area` a window of the object's usual size holds the most of the
// model's weight, a window nearer where the object was last held counting
// for more; empty where the area holds none.
cv::Rect likeliestWindow(ObjectTracker &tracker, const cv::Rect &area)
{
    const cv::Size size(std::clamp(cvRound(tracker.usualSize.width), 1, area.width),
                        std::clamp(cvRound(tracker.usualSize.height), 1, area.height));
    cv::Mat sums;
    cv::integral(tracker.projectionOver(area), sums, CV_32S);
    const cv::Point2f seen =
        (cv::Point2f(tracker.lastSeen.tl()) + cv::Point2f(tracker.lastSeen.br())) * 0.5f -
        cv::Point2f(area.tl());
    const int strideX = std::max(1, size.width / 4);
    const int strideY = std::max(1, size.height / 4);
    double best = 0;
    cv::Rect likeliest;
    for (int y = 0; y + size.height <= area.height; y += strideY)
        for (int x = 0; x + size.width <= area.width; x += strideX) {
            const int weight = sums.at<int>(y + size.height, x + size.width) -
                               sums.at<int>(y, x + size.width) - sums.at<int>(y + size.height, x) +
                               sums.at<int>(y, x);
            const float dx = (x + size.width * 0.5f - seen.x) / size.width;
            const float dy = (y + size.height * 0.5f - seen.y) / size.height;
            const double nearness =
                std::exp(-(dx * dx + dy * dy) / (2 * nearnessSpread * nearnessSpread));
            if (weight * nearness > best) {
                best = weight * nearness;
                likeliest = cv::Rect(cv::Point(x, y) + area.tl(), size);
            }
        }
    return likeliest;
}

// A fresh start every frame from the likeliest place in the searched area, so
// that the window never wanders off; what the steps come to there must match
// better than a held object must to be taken up again.
Sighting search(ObjectTracker &tracker)
{
    const cv::Rect area = searchAreaOf(tracker);
    const cv::Rect start = likeliestWindow(tracker, area);
    if (start.empty())
        return lostSighting(tracker, 0, area);
    tracker.searchWindow = start;
    const Steps steps = followSteps(tracker);
    const double match = matchOf(tracker, steps.box);
    if (!holdsObject(tracker, steps.box, match, takeUpRule))
        return lostSighting(tracker, match, area);
    tracker.objectLost = false;
    rememberHeld(tracker, steps.box);
    Sighting found = heldSighting(tracker, steps, match);
    found.foundAgain = true;
    return found;
}

} // namespace

std::vector<Sighting> trackFrame(cv::Mat &frame)
{
    setCurrentFrame(frame);
    const std::vector<Sighting> sightings = trackStoredFrame();
    drawSightings(frame, sightings);
    return sightings;
}

std::vector<Sighting> trackStoredFrame()
{
    analyseWhereTrackersLook();
    std::vector<Sighting> sightings;
    sightings.reserve(trackerList.size());
    for (int i = 0; i < trackerList.size(); ++i) {
        ObjectTracker &tracker = trackerList[i];
        const Sighting sighting = tracker.objectLost ? search(tracker) : follow(tracker);
        // A selection from a larger video waits for a frame it lies in.
        if (!tracker.modelPending)
            sightings.push_back(sighting);
    }
    return sightings;
}

void drawSightings(cv::Mat &frame, const std::vector<Sighting> &sightings)
{
    for (const Sighting &sighting : sightings) {
        if (!sighting.ellipse)
            continue;
        cv::ellipse(frame, *sighting.ellipse, overlayColour, overlayThickness, cv::LINE_AA);
        cv::rectangle(frame, sighting.box, overlayColour, overlayThickness, cv::LINE_AA, 0);
    }
}
