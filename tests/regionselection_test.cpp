/*
 * Feeds sequences of mouse events to the viewer's mouse handler and compares the selection state
 * they leave behind with a table of expected results. The handler reports through shared state:
 * the rectangle being dragged, whether a drag is active, and the list of trackers, to which a
 * completed drag adds one. Each case resets that state, stores a frame if it names one, replays
 * its events in order and checks the state once, after the last event.
 */
#include "fixtures.h"
#include "playback/regionselection.h"
#include "tracking/trackingstate.h"

#include <climits>
#include <gtest/gtest.h>
#include <opencv2/highgui.hpp>

namespace {

// One call of the mouse handler: an OpenCV event code and a position, which may lie outside the
// frame.
struct MouseEvent
{
    int code;
    int x, y;
};

// The expected values describe the state after the last event only. An empty frame size means that
// no frame is stored before the events.
struct SelectionCase
{
    const char *name;
    cv::Size frame;
    std::vector<MouseEvent> events;
    cv::Rect dragRect;
    bool dragActive;
    std::vector<cv::Rect> trackerRegions;
};

const int down = cv::EVENT_LBUTTONDOWN;
const int up = cv::EVENT_LBUTTONUP;
const int move = cv::EVENT_MOUSEMOVE;
const cv::Size frame320(320, 240);

// A press alone keeps its raw point, as {-5, 300, 0, 0} shows; a move or a release clips the
// rectangle to the frame. So a drag from (300, 200) to (400, 300) in 320 x 240 keeps a width of
// 320 - 300 = 20 and a height of 240 - 200 = 40. A release whose rectangle has no area leaves {}
// and adds no tracker.
const SelectionCase selectionCases[] = {
    {"drag down right",
     frame320,
     {{down, 10, 20}, {move, 20, 22}, {up, 30, 25}},
     {10, 20, 20, 5},
     false,
     {{10, 20, 20, 5}}},
    {"drag up left",
     frame320,
     {{down, 30, 25}, {move, 5, 5}, {up, 10, 20}},
     {10, 20, 20, 5},
     false,
     {{10, 20, 20, 5}}},
    {"press only", frame320, {{down, -5, 300}}, {-5, 300, 0, 0}, true, {}},
    {"leaves left and top",
     frame320,
     {{down, 50, 40}, {move, -30, -10}, {up, -30, -10}},
     {0, 0, 50, 40},
     false,
     {{0, 0, 50, 40}}},
    {"leaves right and bottom",
     frame320,
     {{down, 300, 200}, {up, 400, 300}},
     {300, 200, 20, 40},
     false,
     {{300, 200, 20, 40}}},
    {"wholly outside", frame320, {{down, -50, -50}, {up, -10, -10}}, {}, false, {}},
    {"click without moving", frame320, {{down, 10, 10}, {up, 10, 10}}, {}, false, {}},
    {"horizontal line", frame320, {{down, 10, 10}, {up, 50, 10}}, {}, false, {}},
    {"vertical line", frame320, {{down, 10, 10}, {up, 10, 50}}, {}, false, {}},
    {"one pixel",
     frame320,
     {{down, 10, 10}, {up, 11, 11}},
     {10, 10, 1, 1},
     false,
     {{10, 10, 1, 1}}},
    {"right and middle buttons during a drag",
     frame320,
     {{down, 10, 10},
      {cv::EVENT_RBUTTONDOWN, 40, 30},
      {cv::EVENT_MBUTTONDOWN, 50, 40},
      {cv::EVENT_RBUTTONUP, 55, 42},
      {cv::EVENT_MBUTTONUP, 60, 45}},
     {10, 10, 50, 35},
     true,
     {}},
    {"right button while idle",
     frame320,
     {{cv::EVENT_RBUTTONDOWN, 10, 10}, {move, 50, 50}},
     {},
     false,
     {}},
    {"release without a drag",
     frame320,
     {{down, 10, 10}, {up, 40, 40}, {up, 50, 50}},
     {10, 10, 30, 30},
     false,
     {{10, 10, 30, 30}}},
    {"double click after a drag",
     frame320,
     {{down, 10, 10}, {up, 40, 40}, {cv::EVENT_LBUTTONDBLCLK, 40, 40}, {up, 40, 40}},
     {10, 10, 30, 30},
     false,
     {{10, 10, 30, 30}}},
    {"press during a drag restarts it",
     frame320,
     {{down, 10, 10}, {down, 50, 50}, {up, 60, 70}},
     {50, 50, 10, 20},
     false,
     {{50, 50, 10, 20}}},
    {"several drags in order",
     frame320,
     {{down, 10, 10}, {up, 20, 20}, {down, 100, 100}, {up, 50, 60}, {down, 0, 0}, {up, 0, 0}},
     {},
     false,
     {{10, 10, 10, 10}, {50, 60, 50, 40}}},
    {"no frame stored yet", cv::Size(), {{down, 10, 10}, {up, 50, 50}}, {}, false, {}},
    // Coordinates 2^31 apart must not overflow the width and height.
    {"press left of the frame, move to the largest x",
     frame320,
     {{down, -10, 0}, {move, INT_MAX, 10}},
     {0, 0, 320, 10},
     true,
     {}},
    {"smallest to largest coordinates",
     frame320,
     {{down, INT_MIN, INT_MIN}, {up, INT_MAX, INT_MAX}},
     {0, 0, 320, 240},
     false,
     {{0, 0, 320, 240}}},
    {"largest to smallest coordinates",
     frame320,
     {{down, INT_MAX, INT_MAX}, {move, INT_MIN, 100}, {up, INT_MIN, INT_MIN}},
     {0, 0, 320, 240},
     false,
     {{0, 0, 320, 240}}},
    {"far outside on both sides of one axis only",
     frame320,
     {{down, INT_MIN, -5}, {up, INT_MAX, -1}},
     {},
     false,
     {}},
};

TEST(RegionSelection, EventSequencesGiveRectangleAndTrackers)
{
    for (const SelectionCase &test : selectionCases) {
        // Every case expects its own trackers only, so nothing may remain from the case before.
        resetTrackingState();
        if (!test.frame.empty())
            setCurrentFrame(cv::Mat(test.frame, CV_8UC3, backgroundColour));
        for (const MouseEvent &event : test.events)
            onViewerMouse(event.code, event.x, event.y, 0, nullptr);
        EXPECT_EQ(dragRect, test.dragRect) << test.name;
        EXPECT_EQ(dragActive, test.dragActive) << test.name;
        std::vector<cv::Rect> regions;
        // The handler only queues the learning: a new tracker has its region but its model is
        // still pending. The regions are compared in the order in which the drags ended.
        for (const ObjectTracker &tracker : trackerList) {
            regions.push_back(tracker.region);
            EXPECT_TRUE(tracker.modelPending) << test.name;
        }
        EXPECT_EQ(regions, test.trackerRegions) << test.name;
    }
    // The state is global, so the last case's trackers would otherwise reach the next test in this
    // process.
    resetTrackingState();
}

} // namespace
