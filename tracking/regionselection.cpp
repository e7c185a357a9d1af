#include "tracking/regionselection.h"

#include "tracking/trackingstate.h"

#include <cstdlib>
#include <opencv2/highgui.hpp>

namespace {

void updateDragRect(int x, int y)
{
    const cv::Mat frame = getCurrentFrame();
    const cv::Rect spanned(std::min(x, dragOrigin.x), std::min(y, dragOrigin.y),
                           std::abs(x - dragOrigin.x), std::abs(y - dragOrigin.y));
    dragRect = spanned & cv::Rect(0, 0, frame.cols, frame.rows);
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
    ObjectTracker tracker;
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
