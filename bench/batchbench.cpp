// A batch run (pellomira track) of a 1080p H.264 clip of the benchmark scene
// with 16 trackers, against cv::VideoCapture alone reading the same clip's
// frames: the ratio of the two wall times, medians of five runs each.
#include "app/trackcommand.h"
#include "benchscene.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <opencv2/videoio.hpp>
#include <vector>

namespace {

const cv::Size size(1920, 1080);
const int trackers = 16;
const int runs = 5;
const double target = 1.3;

template <typename Work> double medianSeconds(Work work)
{
    std::vector<double> seconds;
    for (int run = 0; run < runs; ++run) {
        const auto start = std::chrono::steady_clock::now();
        work();
        seconds.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[runs / 2];
}

void readAlone(const QString &clip)
{
    cv::VideoCapture capture(clip.toStdString());
    cv::Mat frame;
    while (capture.read(frame)) {
    }
}

int batchRun(const QString &clip, const QString &selections, const QString &output)
{
    return runTrackCommand(
        {"pellomira", "track", clip, "--selections", selections, "--output", output, "--quiet"});
}

bool writeSelections(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write("tracker,frame,x,y,width,height\n");
    for (int blob = 0; blob < trackers; ++blob) {
        const cv::Rect region = blobRegion(size, blob);
        file.write(QString("%1,0,%2,%3,%4,%5\n")
                       .arg(blob + 1)
                       .arg(region.x)
                       .arg(region.y)
                       .arg(region.width)
                       .arg(region.height)
                       .toUtf8());
    }
    return true;
}

} // namespace

int main(int, char **argv)
{
    const QString clip = sceneClip(QFileInfo(argv[0]).absolutePath() + "/batchclips", size, 30, 5);
    const QTemporaryDir directory;
    const QString selections = directory.filePath("selections.csv");
    if (clip.isEmpty() || !writeSelections(selections)) {
        std::printf("No clip or selections could be written.\n");
        return 1;
    }
    int status = 0;
    const double reading = medianSeconds([&] { readAlone(clip); });
    const double batch = medianSeconds(
        [&] { status |= batchRun(clip, selections, directory.filePath("tracks.csv")); });
    if (status != 0) {
        std::printf("The batch run failed.\n");
        return 1;
    }
    const double ratio = batch / reading;
    std::printf("\nBatch run of 1080p H.264 with %d trackers: %.2f s; reading its frames "
                "alone: %.2f s; ratio %.2f (target at most %.1f: %s)\n",
                trackers, batch, reading, ratio, target, ratio <= target ? "met" : "not met");
    return 0;
}
