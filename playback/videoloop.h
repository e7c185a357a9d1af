#pragma once

#include "tracking/selections.h"

#include <QString>
#include <vector>

class QWidget;

// One run of the video: opens camera 0 or the file at `path` and plays it in
// the viewer window, placed beside `mainWindow`, until ESC, the end of the
// video or the viewer's closing. Returns when the run has ended; a call made
// while a run is in progress returns at once.
void runVideo(bool useCamera, const QString &path, const QWidget *mainWindow);

// Empties the tracker list; a paused or ended video's image then shows none
// of their drawings, and the viewer says they were removed.
void removeAllTrackers();

// The edits of the run, in the order of their frames: where each tracker
// learned, learned again and was removed; a selection still to learn has the
// frame it will learn on (the next frame of a run in progress, else the first
// of the next run).
std::vector<Selection> trackerSelections();

// Edits saved from another run, which replace the trackers: each is made as
// its frame is tracked, in the run in progress or else the next.
void loadSelections(const std::vector<Selection> &edits);

// Files play as fast as the loop goes instead of at their own rate. Key "f"
// in the viewer switches it, for as long as the program runs.
extern bool playAtFullSpeed;

// The shown image also has each tracker's number and recent path. Key "t" in
// the viewer switches it, for as long as the program runs.
extern bool showTrackerLabels;
