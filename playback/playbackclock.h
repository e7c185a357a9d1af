#pragma once

#include <chrono>
#include <functional>

// When each frame of a video is due, so that a file plays at its own rate:
// frame i at the start plus i / rate, on a steady clock. A frame read late
// restarts the clock from it instead of making the ones after it hurry.
class PlaybackClock
{
public:
    using Clock = std::chrono::steady_clock;
    // What the time is: the steady clock's, or one that a test sets.
    using TimeSource = std::function<Clock::time_point()>;

    explicit PlaybackClock(double framesPerSecond, TimeSource now = Clock::now);

    // The next frame is due at once.
    void restart();
    void frameRead();
    Clock::time_point nextFrameDue() const;

private:
    TimeSource now;
    Clock::duration period;
    Clock::time_point start;
    long long framesSinceStart = 0;
};
