// A whole pass of the real video loop (read, track, show in the viewer, the
// 10 ms key wait) with 16 trackers against one with none, on a 3840 x 2160
// MJPG clip, in the real viewer window under Qt's offscreen platform.
#include "app/application.h"
#include "benchscene.h"
#include "playback/videoloop.h"
#include "tracking/trackingstate.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <opencv2/videoio.hpp>
#include <vector>

namespace {

const cv::Size clipSize(3840, 2160);
const int clipFrames = 4 * cycleFrames;
const int rounds = 5;
const int trackerCount = 16;

QString writeClip(const QTemporaryDir &directory)
{
    const QString path = directory.filePath("scene.avi");
    cv::VideoWriter writer(path.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                           clipSize);
    for (int frame = 0; frame < clipFrames; ++frame)
        writer << scene(clipSize)[frame % cycleFrames];
    return path;
}

// Milliseconds per pass of one run of the clip.
double passMilliseconds(const QString &clip, int trackers)
{
    trackerList.clear();
    addTrackersOnBlobs(clipSize, trackers);
    const std::uint64_t framesBefore = currentFrameNumber;
    QElapsedTimer timer;
    timer.start();
    runVideo(false, clip, nullptr);
    return double(timer.nsecsElapsed()) / 1e6 / double(currentFrameNumber - framesBefore);
}

double median(std::vector<double> values)
{
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);
    // What is measured is the work of a pass, not the clip's own pace.
    playAtFullSpeed = true;
    const QTemporaryDir directory;
    const QString clip = writeClip(directory);
    std::vector<double> withNone, withTrackers;
    // Alternating, so that a slow spell of the machine hits both.
    for (int round = 0; round < rounds; ++round) {
        withNone.push_back(passMilliseconds(clip, 0));
        withTrackers.push_back(passMilliseconds(clip, trackerCount));
    }
    const double none = median(withNone);
    const double tracked = median(withTrackers);
    std::printf("\nReal loop at %dx%d (medians of %d runs of %d frames): no trackers %.1f ms a "
                "pass, %d trackers %.1f ms a pass, ratio %.2fx\n",
                clipSize.width, clipSize.height, rounds, clipFrames, none, trackerCount, tracked,
                tracked / none);
    return 0;
}
