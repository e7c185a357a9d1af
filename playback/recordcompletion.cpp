#include "playback/recordcompletion.h"

#include "playback/trackeredits.h"
#include "tracking/trackingpass.h"
#include "tracking/trackingstate.h"
#include "video/framesource.h"

#include <algorithm>
#include <optional>

namespace {

// The spans of `span` that none of `recorded` (in order) lies in.
std::vector<FrameSpan> spansWithout(const FrameSpan &span,
                                    const std::vector<std::uint32_t> &recorded)
{
    std::vector<FrameSpan> left;
    std::uint32_t next = span.first;
    for (auto at = std::lower_bound(recorded.cbegin(), recorded.cend(), span.first);
         at != recorded.cend() && *at <= span.last; ++at) {
        if (*at > next)
            left.push_back({next, *at - 1});
        next = *at + 1;
    }
    if (next <= span.last && next >= span.first)
        left.push_back({next, span.last});
    return left;
}

// The tracker as its edit of `frame` leaves it: made anew, or gone.
void applyEditOf(int number, std::uint32_t frame, std::optional<ObjectTracker> &tracker)
{
    for (const Selection &edit : trackerHistory.editsOf(frame)) {
        if (edit.tracker != number)
            continue;
        tracker.reset();
        if (edit.action == EditAction::Remove)
            continue;
        tracker.emplace(number);
        tracker->setRegion(edit.rect);
    }
}

std::optional<ObjectTracker> trackerBefore(int number, std::uint32_t frame)
{
    for (const ObjectTracker &tracker : trackerHistory.trackersBefore(frame))
        if (tracker.number == number)
            return tracker;
    return std::nullopt;
}

// Steps the tracker on the frame just read and records it, as the run would have.
void trackAndRecord(ObjectTracker &tracker, const FrameStamp &stamp)
{
    const Sighting sighting = stepTracker(tracker);
    if (tracker.modelPending)
        return;
    if (sighting.learned)
        trackerHistory.learnedOn(stamp.index, tracker);
    trackRecord.addToFrame(stamp,
                           TrackRecord::entryOf(stamp.index, tracker.number, sighting.measured(),
                                                sighting.match, sighting.learned));
    trackerHistory.keepState(stamp.index, tracker);
}

// The run's frames, read again from the start of its video.
class FramesAgain
{
public:
    explicit FramesAgain(const QString &path)
    {
        if (!openVideoSource(capture, false, path).isEmpty() ||
            readFrame(capture, firstFrame) != ReadResult::Frame)
            return;
        source.emplace(capture, false, path, firstFrame);
    }

    bool goTo(std::uint32_t index) { return source && source->seek(index); }

    bool read(std::uint32_t index, cv::Mat &frame, FrameStamp &stamp)
    {
        return source && source->read(frame, stamp) == ReadResult::Frame && stamp.index == index;
    }

private:
    cv::VideoCapture capture;
    cv::Mat firstFrame;
    std::optional<FrameSource> source;
};

} // namespace

std::vector<MissingRows> missingRows()
{
    const std::map<int, std::vector<std::uint32_t>> recorded = trackRecord.framesOfTrackers();
    std::uint32_t last = 0;
    for (const auto &[number, frames] : recorded)
        last = std::max(last, frames.back());
    std::vector<MissingRows> missing;
    if (recorded.empty())
        return missing;
    for (const auto &[number, spans] : trackerHistory.lifetimes(last)) {
        const auto own = recorded.find(number);
        for (const FrameSpan &span : spans)
            for (const FrameSpan &lacking : spansWithout(
                     span, own == recorded.end() ? std::vector<std::uint32_t>() : own->second))
                missing.push_back({number, lacking});
    }
    return missing;
}

bool completeRows(const std::vector<MissingRows> &rows,
                  const std::function<bool(int done, int total)> &goOn)
{
    if (!runVideoPath)
        return false;
    int total = 0, done = 0;
    for (const MissingRows &missing : rows)
        total += int(missing.frames.last - missing.frames.first + 1);
    FramesAgain frames(*runVideoPath);
    // The trackers of a run in progress read the frame it shows.
    const cv::Mat shown = currentFrame;
    bool completed = true;
    for (const MissingRows &missing : rows) {
        std::optional<ObjectTracker> tracker = trackerBefore(missing.tracker, missing.frames.first);
        completed = completed && frames.goTo(missing.frames.first);
        for (std::uint32_t index = missing.frames.first; completed && index <= missing.frames.last;
             ++index) {
            cv::Mat frame;
            FrameStamp stamp;
            completed = frames.read(index, frame, stamp);
            if (!completed)
                break;
            shareCurrentFrame(frame);
            applyEditOf(missing.tracker, index, tracker);
            if (tracker)
                trackAndRecord(*tracker, stamp);
            completed = goOn(++done, total);
        }
    }
    shareCurrentFrame(shown);
    return completed;
}
