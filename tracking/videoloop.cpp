#include "tracking/videoloop.h"

#include "tracking/frameanalysis.h"
#include "tracking/playbackclock.h"
#include "tracking/trackingstate.h"
#include "tracking/videosource.h"
#include "tracking/viewerwindow.h"

#include <QMessageBox>
#include <QScopedValueRollback>
#include <QTextDocument>
#include <opencv2/imgproc.hpp>
#include <optional>

namespace {

const char stopKey = 27;
const char clearKey = 'k';
const char pauseKey = 'p';
const char speedKey = 'f';
const auto shortestKeyWait = std::chrono::milliseconds(10);
const cv::Scalar overlayColour(0, 255, 0, 0);
const int overlayThickness = 2;

// The viewer's key wait lets the main window work during a run, so Run can be
// pressed again; a second loop inside the first must not start.
bool runInProgress = false;

// The drag rectangle as it can be inverted in `frame`: a rectangle left from
// a larger video is clipped.
cv::Rect selectionShownIn(const cv::Mat &frame)
{
    return dragActive ? dragRect & cv::Rect(0, 0, frame.cols, frame.rows) : cv::Rect();
}

// The selection is inverted only while the image is shown: a paused frame may
// be shown again and must not alternate or keep old selections.
void showFrame(cv::Mat &frame, cv::Rect selection)
{
    if (selection.empty()) {
        showInViewer(frame);
        return;
    }
    cv::Mat selected = frame(selection);
    cv::bitwise_not(selected, selected);
    showInViewer(frame);
    cv::bitwise_not(selected, selected);
}

class Playback
{
public:
    Playback(cv::VideoCapture &capture, double ownFrameRate, const QWidget *mainWindow)
        : capture(capture), mainWindow(mainWindow)
    {
        if (ownFrameRate > 0)
            clock.emplace(ownFrameRate);
    }

    void play()
    {
        showViewerState(playingState());
        for (bool firstFrame = true;; firstFrame = false) {
            if (!paused) {
                const ReadResult read = readAndTrack(firstFrame);
                if (read != ReadResult::Frame) {
                    showViewerState(read == ReadResult::Stalled ? ViewerState::StreamStopped
                                                                : ViewerState::Ended);
                    return;
                }
            }
            showIfChanged();
            if (!waitForNextPass())
                return;
        }
    }

private:
    ReadResult readAndTrack(bool firstFrame)
    {
        const ReadResult read = readFrame(capture, frame);
        if (read != ReadResult::Frame)
            return read;
        if (clock)
            clock->frameRead();
        trackFrame(frame);
        if (firstFrame)
            fitViewer(frame.size(), mainWindow);
        shownSelection.reset();
        return read;
    }

    // A paused image is handed to the viewer again only when the selection on it changes.
    void showIfChanged()
    {
        const cv::Rect selection = selectionShownIn(frame);
        if (shownSelection == selection)
            return;
        showFrame(frame, selection);
        shownSelection = selection;
    }

    bool pacedByClock() const { return clock && !playAtFullSpeed && !paused; }

    PlaybackClock::Clock::time_point nextPassDue(PlaybackClock::Clock::time_point waitStart) const
    {
        const auto shortest = waitStart + shortestKeyWait;
        return pacedByClock() ? std::max(shortest, clock->nextFrameDue()) : shortest;
    }

    // Keys and drags are handled until the next frame is due, in short waits
    // so that a drag shows as it moves; a key does not bring the frame forward.
    // Gives false when the run ends.
    bool waitForNextPass()
    {
        const auto waitStart = PlaybackClock::Clock::now();
        for (auto left = nextPassDue(waitStart) - waitStart; left.count() > 0;
             left = nextPassDue(waitStart) - PlaybackClock::Clock::now()) {
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
                std::min<PlaybackClock::Clock::duration>(left, shortestKeyWait));
            if (!handleKey(int(wait.count())))
                return false;
            showIfChanged();
        }
        return true;
    }

    // Gives false when the run ends.
    bool handleKey(int waitMs)
    {
        const int trackersBefore = trackerList.size();
        const char key = waitForViewerKey(waitMs);
        // A viewer closed by the user, by Destroy All Windows or with the main
        // window would come back from the next show without the mouse handler.
        if (!viewerOpen())
            return false;
        if (key == stopKey) {
            showViewerState(ViewerState::Stopped);
            return false;
        }
        if (key == clearKey) {
            trackerList.clear();
        } else if (key == pauseKey) {
            togglePause();
        } else if (key == speedKey) {
            toggleSpeed();
        } else if (paused && trackerList.size() > trackersBefore) {
            showViewerState(ViewerState::PausedWithNewTracker);
        }
        return true;
    }

    void togglePause()
    {
        paused = !paused;
        if (clock)
            clock->restart();
        showViewerState(paused ? ViewerState::Paused : playingState());
    }

    void toggleSpeed()
    {
        playAtFullSpeed = !playAtFullSpeed;
        if (clock)
            clock->restart();
        if (paused)
            return;
        if (!clock)
            showViewerState(ViewerState::PlayingAsDelivered);
        else
            showViewerState(playAtFullSpeed ? ViewerState::PlayingAtFullSpeed
                                            : ViewerState::PlayingAtOwnSpeed);
    }

    ViewerState playingState() const
    {
        return clock && playAtFullSpeed ? ViewerState::PlayingAtFullSpeed : ViewerState::Playing;
    }

    cv::VideoCapture &capture;
    const QWidget *mainWindow;
    // Set for a source that plays at its own rate.
    std::optional<PlaybackClock> clock;
    cv::Mat frame;
    bool paused = false;
    // The selection shown on the current frame; none while it is not yet shown.
    std::optional<cv::Rect> shownSelection;
};

void showError(const QString &text, const QString &details)
{
    QMessageBox box;
    box.setText(text);
    box.setInformativeText(Qt::convertFromPlainText(details, Qt::WhiteSpaceNormal));
    box.exec();
}

// The frame's analysis where the trackers will look, on all cores at once
// rather than a little for each tracker in turn.
void analyseWhereTrackersLook()
{
    std::vector<std::pair<HueBinning, cv::Rect>> areas;
    for (const ObjectTracker &tracker : trackerList)
        areas.emplace_back(tracker.binning(), tracker.areaToRead());
    workOutAhead(areas);
}

} // namespace

bool playAtFullSpeed = false;

void runVideo(bool useCamera, const QString &path, const QWidget *mainWindow)
{
    if (runInProgress)
        return;
    const QScopedValueRollback<bool> running(runInProgress, true);
    // The loop keeps its inputs valid; this is the last resort for an error of
    // the imaging library, which leaves nothing worth going on with.
    try {
        cv::VideoCapture capture;
        const QString failure = openVideoSource(capture, useCamera, path);
        if (!failure.isEmpty()) {
            showError("Error : Can't open video source!", failure);
            return;
        }
        openViewer();
        Playback(capture, ownFrameRate(capture, useCamera), mainWindow).play();
    } catch (const std::exception &error) {
        showError("Error : Video processing failed!", QString::fromLocal8Bit(error.what()));
    }
}

void trackFrame(cv::Mat &frame)
{
    setCurrentFrame(frame);
    analyseWhereTrackersLook();
    for (int i = 0; i < trackerList.size(); ++i) {
        ObjectTracker &tracker = trackerList[i];
        if (tracker.step().boundingRect().area() <= 1)
            continue;
        cv::ellipse(frame, tracker.step(), overlayColour, overlayThickness, cv::LINE_AA);
        cv::rectangle(frame, tracker.step().boundingRect(), overlayColour, overlayThickness,
                      cv::LINE_AA, 0);
    }
}
