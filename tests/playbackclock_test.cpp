#include "playback/playbackclock.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = PlaybackClock::Clock;

// At 5 frames a second (a frame every 200 ms), on a time the test sets: the
// first frame is due at once; lateness within a frame's time is made up by the
// next frame; more restarts the clock from the late frame, so that the frames
// after it are not rushed.
TEST(PlaybackClock, LateFrameIsMadeUpWithinAFramesTimeAndNeverRushedBeyond)
{
    struct Case
    {
        const char *name;
        Clock::duration late;
        Clock::duration nextWait;
    };
    const Case cases[] = {{"on time", 0ms, 200ms},
                          {"50 ms late", 50ms, 150ms},
                          {"a whole frame late", 200ms, 0ms},
                          {"a little more than a frame late", 201ms, 200ms},
                          {"500 ms late", 500ms, 200ms}};
    for (const Case &test : cases) {
        Clock::time_point time{1h};
        PlaybackClock clock(5, [&time] { return time; });
        EXPECT_EQ(clock.nextFrameDue(), time) << test.name << ": the first frame waits";
        clock.frameRead();
        EXPECT_EQ(clock.nextFrameDue() - time, 200ms) << test.name;
        time = clock.nextFrameDue() + test.late;
        clock.frameRead();
        EXPECT_EQ(clock.nextFrameDue() - time, test.nextWait) << test.name;
    }
}

TEST(PlaybackClock, RestartMakesTheNextFrameDueAtOnce)
{
    Clock::time_point time{1h};
    PlaybackClock clock(25, [&time] { return time; });
    for (int frame = 0; frame < 3; ++frame)
        clock.frameRead();
    EXPECT_EQ(clock.nextFrameDue() - time, 120ms);
    time += 10ms;
    clock.restart();
    EXPECT_EQ(clock.nextFrameDue(), time);
}

} // namespace
