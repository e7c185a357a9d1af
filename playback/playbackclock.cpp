#include "playback/playbackclock.h"

PlaybackClock::PlaybackClock(double framesPerSecond, TimeSource now)
    : now(std::move(now)), period(std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(1.0 / framesPerSecond)))
{
    restart();
}

void PlaybackClock::restart()
{
    start = now();
    framesSinceStart = 0;
}

void PlaybackClock::frameRead()
{
    // Lateness within a frame's time is made up; more is not.
    if (now() - nextFrameDue() > period)
        restart();
    ++framesSinceStart;
}

PlaybackClock::Clock::time_point PlaybackClock::nextFrameDue() const
{
    return start + framesSinceStart * period;
}
