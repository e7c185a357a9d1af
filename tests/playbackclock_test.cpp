#include "playback/playbackclock.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = PlaybackClock::Clock;

// At 5 frames a second, a frame read late: a little lateness is made up by
// the next frame, more makes the clock start again from the late frame.
TEST(PlaybackClock, LateFrameIsMadeUpWithinAFramesTimeAndNeverRushedBeyond)
{
    struct Case
    {
        const char *name;
        Clock::duration late;
        Clock::duration leastWait, mostWait;
    };
    const Case cases[] = {{"50 ms late", 50ms, 0ms, 195ms}, {"500 ms late", 500ms, 150ms, 200ms}};
    for (const Case &test : cases) {
        PlaybackClock clock(5);
        EXPECT_LE(clock.nextFrameDue(), Clock::now()) << test.name << ": the first frame waits";
        clock.frameRead();
        std::this_thread::sleep_until(clock.nextFrameDue() + test.late);
        clock.frameRead();
        const Clock::duration wait = clock.nextFrameDue() - Clock::now();
        EXPECT_GE(wait, test.leastWait) << test.name;
        EXPECT_LE(wait, test.mostWait) << test.name;
    }
}

} // namespace
