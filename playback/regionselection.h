#pragma once

#include <opencv2/core/types.hpp>
#include <optional>
#include <utility>

// The viewer window's mouse handler: a left-button drag selects a region, and
// its release appends a tracker for it to trackerList. Registered with a null
// user-data pointer; flags and user data are not read.
void onViewerMouse(int event, int x, int y, int flags, void *userData);

// Ends a drag without a tracker.
void cancelDrag();

// What the next drag is for, instead of a tracker: a tracker's new
// rectangle, a scale line, the origin (a click) and the x axis's direction,
// one of a plane's points (a click), or nothing, after r found no tracker
// to re-teach, so that the drag meant for one makes no tracker unasked.
enum class DragUse
{
    Relearn,
    Nothing,
    ScaleLine,
    Axes,
    PlanePoint
};
struct SpecialDrag
{
    DragUse use;
    // The tracker to re-teach.
    int tracker;
    cv::Rect rect;
    // Where the drag began and ended, in frame pixels.
    cv::Point from;
    cv::Point to;
};
void useNextDrag(DragUse use, int tracker = 0);
// The next drag makes a tracker again.
void cancelSpecialDrag();
// The tracker the next drag is to re-teach; none when it is for anything else.
std::optional<int> relearnAsked();
// The drag made since, once; none before it.
std::optional<SpecialDrag> takeSpecialDrag();
// A scale line or an axis being dragged: from where to where, in frame
// pixels; none for anything else.
std::optional<std::pair<cv::Point, cv::Point>> lineBeingDragged();
