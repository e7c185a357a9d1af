// Reading a clip through the frame source at full speed, with the frames kept
// for stepping back and with nothing kept, alternated in one run: the mean
// time a frame over the whole clip, the store's filling included, at 1080p
// and 4K.
#include "benchscene.h"
#include "video/framesource.h"

#include <QFileInfo>
#include <chrono>
#include <cstdio>
#include <opencv2/videoio.hpp>

namespace {

struct ClipKind
{
    const char *name;
    cv::Size size;
    double rate;
};

const ClipKind clipKinds[] = {{"1080p, 60 fps", {1920, 1080}, 60},
                              {"4K, 30 fps", {3840, 2160}, 30}};
const double clipSeconds = 3;
const int rounds = 3;
const double target = 1.1;

// Milliseconds a frame, reading the whole clip as the loop does: the frame
// shown held while the next is read.
double msPerFrame(const QString &clip, FrameSource::Reading reading)
{
    cv::VideoCapture capture(clip.toStdString());
    cv::Mat first, frame, shown;
    capture.read(first);
    FrameSource source(capture, false, clip, first, reading);
    FrameStamp stamp;
    int frames = 0;
    const auto start = std::chrono::steady_clock::now();
    for (; source.read(frame, stamp) == ReadResult::Frame; ++frames)
        shown = frame;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
               .count() /
           frames;
}

} // namespace

int main(int, char *argv[])
{
    const QString clips = QFileInfo(argv[0]).absolutePath() + "/paceclips";
    std::printf("Reading a frame, mean over a %.0f s clip (frames kept / nothing kept, "
                "target <= %.1f):\n",
                clipSeconds, target);
    for (const ClipKind &kind : clipKinds) {
        const QString clip = sceneClip(clips, kind.size, kind.rate, clipSeconds);
        if (clip.isEmpty()) {
            std::printf("No H.264 encoder: nothing measured.\n");
            return 0;
        }
        double kept = 0, none = 0;
        for (int round = 0; round < rounds; ++round) {
            kept += msPerFrame(clip, FrameSource::Reading::AnyIndex) / rounds;
            none += msPerFrame(clip, FrameSource::Reading::InOrder) / rounds;
        }
        std::printf("  %-14s kept %6.2f ms, nothing kept %6.2f ms, ratio %.2f\n", kind.name, kept,
                    none, kept / none);
    }
}
