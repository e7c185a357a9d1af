// The video loop's per-frame tracking work against the classic single-object
// CamShift pipeline, on the same synthetic frames in the same run.
#include "tracking/trackingstate.h"
#include "tracking/videoloop.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>
#include <string>
#include <vector>

namespace {

const int blobCount = 16;
// Frames per cycle of the blobs' motion, so that the sequence repeats seamlessly.
const int cycleFrames = 16;
const cv::Size frameSizes[] = {{640, 480}, {1280, 720}, {1920, 1080}};
const int trackerCounts[] = {1, 4, 16};

int blobRadius(cv::Size size)
{
    return size.height / 24;
}

// Blob b circles around its own home, one hue bin of its own each.
cv::Point blobCentre(cv::Size size, int blob, int frame)
{
    const int columns = 4;
    const double angle = 2 * CV_PI * (frame % cycleFrames) / cycleFrames + blob;
    const double orbit = 1.5 * blobRadius(size);
    const cv::Point home((blob % columns + 0.5) * size.width / columns,
                         (blob / columns + 0.5) * size.height / (blobCount / columns));
    return home + cv::Point(cvRound(orbit * std::cos(angle)), cvRound(orbit * std::sin(angle)));
}

cv::Mat sceneFrame(cv::Size size, int frame)
{
    // A dim, weakly coloured background with texture, most of which the mask rejects.
    cv::Mat scene(size, CV_8UC3);
    cv::randu(scene, cv::Scalar(60, 60, 60), cv::Scalar(90, 80, 80));
    cv::GaussianBlur(scene, scene, cv::Size(5, 5), 0);
    for (int blob = 0; blob < blobCount; ++blob) {
        cv::Mat hsv(1, 1, CV_8UC3, cv::Scalar(blob * 180 / blobCount + 5, 220, 230));
        cv::Mat bgr;
        cv::cvtColor(hsv, bgr, cv::COLOR_HSV2BGR);
        const cv::Vec3b colour = bgr.at<cv::Vec3b>(0, 0);
        cv::circle(scene, blobCentre(size, blob, frame), blobRadius(size),
                   cv::Scalar(colour[0], colour[1], colour[2]), cv::FILLED);
    }
    return scene;
}

const std::vector<cv::Mat> &scene(cv::Size size)
{
    static std::map<int, std::vector<cv::Mat>> scenes;
    std::vector<cv::Mat> &frames = scenes[size.width];
    for (int frame = int(frames.size()); frame < cycleFrames; ++frame)
        frames.push_back(sceneFrame(size, frame));
    return frames;
}

cv::Rect blobRegion(cv::Size size, int blob)
{
    const int half = blobRadius(size) * 2 / 3;
    return cv::Rect(blobCentre(size, blob, 0) - cv::Point(half, half),
                    cv::Size(2 * half, 2 * half));
}

// Trackers on the first `count` blobs, their models learned on frame 0.
void startTrackers(cv::Size size, int count)
{
    trackerList.clear();
    for (int blob = 0; blob < count; ++blob) {
        ObjectTracker tracker;
        tracker.setRegion(blobRegion(size, blob));
        trackerList.append(tracker);
    }
    cv::Mat first = scene(size)[0].clone();
    trackFrame(first);
}

template <typename Work> void timeEachFrame(benchmark::State &state, cv::Size size, Work work)
{
    const std::vector<cv::Mat> &frames = scene(size);
    cv::Mat frame;
    int index = 1;
    for (auto _ : state) {
        // The decoder's fresh frame, drawn on by the pass; not part of the timing.
        frames[index].copyTo(frame);
        index = (index + 1) % cycleFrames;
        const auto start = std::chrono::steady_clock::now();
        work(frame);
        const auto stop = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    }
}

void trackingPass(benchmark::State &state, cv::Size size, int trackers)
{
    startTrackers(size, trackers);
    timeEachFrame(state, size, [](cv::Mat &frame) { trackFrame(frame); });
    trackerList.clear();
}

// Convert once, mask, hue plane, back-project, AND with the mask, CamShift once.
void classicCamShift(benchmark::State &state, cv::Size size)
{
    const float hueRange[] = {0, 180};
    const float *ranges[] = {hueRange};
    const int bins = 16;
    cv::Mat hsv, mask, hue, histogram, backProjection;
    const auto prepare = [&](const cv::Mat &frame) {
        cv::cvtColor(frame, hsv, cv::COLOR_BGR2HSV);
        cv::inRange(hsv, cv::Scalar(0, 30, 10), cv::Scalar(180, 256, 256), mask);
        hue.create(hsv.size(), hsv.depth());
        const int channels[] = {0, 0};
        cv::mixChannels(&hsv, 1, &hue, 1, channels, 1);
    };
    const cv::Rect region = blobRegion(size, 0);
    prepare(scene(size)[0]);
    const cv::Mat hueView(hue, region), maskView(mask, region);
    cv::calcHist(&hueView, 1, nullptr, maskView, histogram, 1, &bins, ranges);
    cv::normalize(histogram, histogram, 0, 255, cv::NORM_MINMAX);
    cv::Rect window = region;
    timeEachFrame(state, size, [&](cv::Mat &frame) {
        prepare(frame);
        cv::calcBackProject(&hue, 1, nullptr, histogram, backProjection, ranges);
        cv::bitwise_and(backProjection, mask, backProjection);
        benchmark::DoNotOptimize(cv::CamShift(
            backProjection, window,
            cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 1.0)));
    });
}

std::string sizeName(cv::Size size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

std::string passName(cv::Size size, int trackers)
{
    return "Pass/" + sizeName(size) + "/trackers:" + std::to_string(trackers);
}

std::string baselineName(cv::Size size)
{
    return "Baseline/" + sizeName(size);
}

template <typename... Arguments>
void registerTimed(const std::string &name, void (*timed)(benchmark::State &, Arguments...),
                   Arguments... arguments)
{
    benchmark::RegisterBenchmark(name.c_str(), timed, arguments...)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(7)
        ->ReportAggregatesOnly();
}

void registerBenchmarks()
{
    for (const cv::Size size : frameSizes) {
        registerTimed(baselineName(size), classicCamShift, size);
        for (const int trackers : trackerCounts)
            registerTimed(passName(size, trackers), trackingPass, size, trackers);
    }
}

// Remembers every median while printing as usual.
class MedianCollector : public benchmark::ConsoleReporter
{
public:
    std::map<std::string, double> medians;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.aggregate_name == "median")
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

void printRatios(const std::map<std::string, double> &medians)
{
    std::printf("\nPass / baseline (medians of this run)\n%-10s", "size");
    for (const int trackers : trackerCounts)
        std::printf("  %2d tracker%s", trackers, trackers == 1 ? " " : "s");
    std::printf("\n");
    for (const cv::Size size : frameSizes) {
        const auto baseline = medians.find(baselineName(size));
        if (baseline == medians.end())
            continue;
        std::printf("%-10s", sizeName(size).c_str());
        for (const int trackers : trackerCounts) {
            const auto pass = medians.find(passName(size, trackers));
            if (pass != medians.end())
                std::printf("  %10.2fx", pass->second / baseline->second);
        }
        std::printf("\n");
    }
}

long peakResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// Runs in a process of its own, so that its peak is its own.
int measurePeak(int trackers)
{
    const cv::Size size(1920, 1080);
    scene(size);
    startTrackers(size, trackers);
    cv::Mat frame;
    for (int pass = 0; pass < 2 * cycleFrames; ++pass) {
        scene(size)[pass % cycleFrames].copyTo(frame);
        trackFrame(frame);
    }
    std::printf("%ld\n", peakResidentKilobytes());
    return 0;
}

long peakOfChildRun(const char *self, int trackers)
{
    const std::string command = std::string(self) + " --peak-run " + std::to_string(trackers);
    std::unique_ptr<FILE, int (*)(FILE *)> child(popen(command.c_str(), "r"), pclose);
    long kilobytes = -1;
    if (!child || std::fscanf(child.get(), "%ld", &kilobytes) != 1)
        return -1;
    return kilobytes;
}

void printPeakMemory(const char *self)
{
    const long withNone = peakOfChildRun(self, 0);
    const long withSixteen = peakOfChildRun(self, 16);
    std::printf("\nPeak memory at 1920x1080: no trackers %.1f MB, 16 trackers %.1f MB, "
                "difference %.1f MB\n",
                withNone / 1024.0, withSixteen / 1024.0, (withSixteen - withNone) / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--peak-run") == 0)
        return measurePeak(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    registerBenchmarks();
    MedianCollector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printRatios(reporter.medians);
    printPeakMemory(argv[0]);
    benchmark::Shutdown();
    return 0;
}
