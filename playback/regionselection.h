#pragma once

// The viewer window's mouse handler: a left-button drag selects a region, and
// its release appends a tracker for it to trackerList. Registered with a null
// user-data pointer; flags and user data are not read.
void onViewerMouse(int event, int x, int y, int flags, void *userData);

// Ends a drag without a tracker.
void cancelDrag();
