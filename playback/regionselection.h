#pragma once

#include <opencv2/core/types.hpp>
#include <optional>

// The viewer window's mouse handler: a left-button drag selects a region, and
// its release appends a tracker for it to trackerList. Registered with a null
// user-data pointer; flags and user data are not read.
void onViewerMouse(int event, int x, int y, int flags, void *userData);

// Ends a drag without a tracker.
void cancelDrag();

// A drag that teaches a tracker its object again, instead of making one.
struct RelearnDrag
{
    int tracker;
    cv::Rect rect;
};
void relearnOnNextDrag(int tracker);
void cancelRelearn();
// The drag made since, once; none before it.
std::optional<RelearnDrag> takeRelearnDrag();
