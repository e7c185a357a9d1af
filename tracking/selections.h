#pragma once

#include <QString>
#include <cstdint>
#include <opencv2/core/types.hpp>
#include <optional>
#include <vector>

class QIODevice;

// Where a tracker learned its object: its number, the index of the frame it
// learned on, and the rectangle it learned from, in frame pixels. A table of
// them, `tracker,frame,x,y,width,height`, makes the same trackers again on
// another run of the same video.
struct Selection
{
    int tracker;
    std::uint32_t frame;
    cv::Rect rect;
};

// Writes the table as a save of the track table is written. Returns why it
// failed, or an empty string.
QString saveSelections(const QString &path, const std::vector<Selection> &selections);

// The selections of a table, in its order; none, and `error` says which line
// is wrong and how, when a line is not a selection.
std::optional<std::vector<Selection>> readSelections(QIODevice &device, QString &error);
