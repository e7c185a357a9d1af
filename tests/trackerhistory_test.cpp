#include "tracking/trackerhistory.h"
#include "trackingfixtures.h"

#include <gtest/gtest.h>

// What the trackers were after each frame, kept for going back, within a
// budget of memory.

namespace {

QList<ObjectTracker> learnedTrackers(int count)
{
    QList<ObjectTracker> trackers;
    for (int number = 1; number <= count; ++number) {
        ObjectTracker tracker(number);
        tracker.modelPending = false;
        trackers.append(tracker);
    }
    return trackers;
}

} // namespace

// Past its budget, every second frame's states go, then every fourth's: the
// memory stays bounded, and the trackers before a frame are those after the
// last frame still kept, each with its own state there.
TEST(TrackerHistoryTest, StatesStayWithinTheirBudgetAndGiveTheLastFrameKept)
{
    const std::size_t budget = 16 * 1024;
    TrackerHistory history(budget);
    QList<ObjectTracker> trackers = learnedTrackers(4);
    history.beginRun(trackers);
    for (std::uint32_t frame = 0; frame < 2000; ++frame) {
        for (ObjectTracker &tracker : trackers)
            tracker.searchWindow = cv::Rect(int(frame), tracker.number, 10, 10);
        history.keepStates(frame, trackers);
        ASSERT_LE(history.stateBytes(), budget) << "frame " << frame;
    }
    const std::uint32_t spacing = history.stateSpacing();
    EXPECT_GE(spacing, 8u);
    const std::optional<std::uint32_t> kept = history.lastKeptBefore(1777);
    ASSERT_TRUE(kept);
    EXPECT_EQ(*kept, 1776 / spacing * spacing);
    const QList<ObjectTracker> restored = history.trackersBefore(*kept + 1);
    ASSERT_EQ(restored.size(), 4);
    for (const ObjectTracker &tracker : restored)
        EXPECT_EQ(tracker.searchWindow, cv::Rect(int(*kept), tracker.number, 10, 10));
}

// A frame on which no tracker stepped keeps nothing: a camera left running
// with no tracker costs no memory.
TEST(TrackerHistoryTest, FramesWithoutTrackersKeepNothing)
{
    TrackerHistory history;
    history.beginRun({});
    for (std::uint32_t frame = 0; frame < 100'000; ++frame)
        history.keepStates(frame, {});
    EXPECT_EQ(history.stateBytes(), 0u);
    EXPECT_FALSE(history.lastKeptBefore(100'000));
}
