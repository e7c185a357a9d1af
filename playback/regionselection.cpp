#include "playback/regionselection.h"

#include "playback/viewerwindow.h"
#include "tracking/trackingstate.h"
#include "tracking/trackrecord.h"

#include <algorithm>
#include <cstdint>
#include <opencv2/highgui.hpp>
#include <utility>

namespace {

std::optional<int> relearning;
std::optional<RelearnDrag> relearnDrag;

// The part of [a, b] (in either order) that lies in [0, limit), as start and
// length. Pointer positions can lie 2^31 apart, so the span is clipped before
// it is measured, in 64 bits.
std::pair<int, int> clippedSpan(int a, int b, int limit)
{
    const std::int64_t start = std::max<std::int64_t>(std::min(a, b), 0);
    const std::int64_t end = std::min<std::int64_t>(std::max(a, b), limit);
    return {static_cast<int>(start), static_cast<int>(std::max<std::int64_t>(end - start, 0))};
}

void updateDragRect(int x, int y)
{
    const cv::Mat frame = getCurrentFrame();
    const auto [left, width] = clippedSpan(x, dragOrigin.x, frame.cols);
    const auto [top, height] = clippedSpan(y, dragOrigin.y, frame.rows);
    dragRect = width > 0 && height > 0 ? cv::Rect(left, top, width, height) : cv::Rect();
}

void startDrag(int x, int y)
{
    dragOrigin = cv::Point(x, y);
    dragRect = cv::Rect(x, y, 0, 0);
    dragActive = true;
}

void finishDrag()
{
    dragActive = false;
    if (dragRect.empty())
        return;
    if (relearning) {
        relearnDrag = RelearnDrag{*relearning, dragRect};
        relearning.reset();
        return;
    }
    ObjectTracker tracker;
    if (std::uint32_t(tracker.number) >= TrackRecord::trackerNumbers) {
        showViewerState(ViewerState::NoTrackerNumbersLeft);
        return;
    }
    tracker.setRegion(dragRect);
    trackerList.append(tracker);
}

} // namespace

void onViewerMouse(int event, int x, int y, int, void *)
{
    if (dragActive)
        updateDragRect(x, y);
    if (event == cv::EVENT_LBUTTONDOWN)
        startDrag(x, y);
    // A release without a drag (the viewer reports a double-click's second
    // press under another code) must not add a second tracker for the last rectangle.
    else if (event == cv::EVENT_LBUTTONUP && dragActive)
        finishDrag();
}

void cancelDrag()
{
    dragActive = false;
}

void relearnOnNextDrag(int tracker)
{
    relearning = tracker;
}

void cancelRelearn()
{
    relearning.reset();
}

std::optional<RelearnDrag> takeRelearnDrag()
{
    return std::exchange(relearnDrag, std::nullopt);
}
