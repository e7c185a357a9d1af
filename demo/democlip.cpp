// Writes a short clip to try Pellomira on: five objects of clear colours
// moving over a dim, weakly coloured, textured background.
#include <cmath>
#include <cstdio>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

const cv::Size frameSize(640, 480);
const int framesPerSecond = 25;
// 15 seconds at 25 frames each, 375 frames.
const int frameCount = 15 * framesPerSecond;

struct MovingObject
{
    // In OpenCV's order of blue, green, red: {40, 40, 230} is red.
    cv::Scalar colour;
    double radius;
    // A Lissajous path: frequencies and phases, in turns over the whole clip.
    double turnsX, turnsY, phaseX, phaseY;
    // A square's side is twice the radius, so the margin kept in positionOf suits both shapes.
    bool square;
};

// The turns are whole numbers, so every path closes on itself over the clip. Objects later in the
// table are drawn over earlier ones where they cross.
const MovingObject objects[] = {
    {{40, 40, 230}, 30, 2, 3, 0.0, 0.25, false},  // red
    {{230, 120, 20}, 26, 3, 2, 0.5, 0.0, false},  // blue
    {{40, 200, 40}, 24, 1, 2, 0.25, 0.5, true},   // green
    {{20, 200, 240}, 22, 2, 1, 0.75, 0.1, false}, // yellow
    {{200, 40, 200}, 28, 1, 1, 0.1, 0.6, true},   // magenta
};

cv::Mat backgroundTexture()
{
    // Twice the frame each way, to leave room for the drift: the window starts at most 320 across
    // and 478 down, and so ends at 960 of 1280 and 958 of 960.
    cv::Mat texture(frameSize * 2, CV_8UC3);
    // The three channels have nearly the same narrow range, which keeps the background dim and
    // almost grey beside the objects. The blur then turns single-pixel noise into soft patches.
    cv::randu(texture, cv::Scalar(55, 55, 55), cv::Scalar(100, 95, 90));
    cv::GaussianBlur(texture, texture, cv::Size(9, 9), 0);
    return texture;
}

cv::Point positionOf(const MovingObject &object, int frame)
{
    const double t = 2 * CV_PI * frame / frameCount;
    // Keeps the whole object at least 8 pixels inside the frame. The red one at frame 0 has margin
    // 38, x = 0.5 and y = 1, which puts its centre at (320, 442) and its lower edge at 472 of 480.
    const double margin = object.radius + 8;
    const double x = 0.5 + 0.5 * std::sin(object.turnsX * t + 2 * CV_PI * object.phaseX);
    const double y = 0.5 + 0.5 * std::sin(object.turnsY * t + 2 * CV_PI * object.phaseY);
    return cv::Point(cvRound(margin + x * (frameSize.width - 2 * margin)),
                     cvRound(margin + y * (frameSize.height - 2 * margin)));
}

void draw(cv::Mat &frame, const MovingObject &object, int frameNumber)
{
    const cv::Point centre = positionOf(object, frameNumber);
    const int radius = cvRound(object.radius);
    if (object.square)
        cv::rectangle(
            frame, cv::Rect(centre - cv::Point(radius, radius), cv::Size(2 * radius, 2 * radius)),
            object.colour, cv::FILLED, cv::LINE_AA);
    else
        cv::circle(frame, centre, radius, object.colour, cv::FILLED, cv::LINE_AA);
}

} // namespace

int main(int argc, char **argv)
{
    const char *path = argc > 1 ? argv[1] : "pellomira-demo.avi";
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), framesPerSecond,
                           frameSize);
    if (!writer.isOpened()) {
        std::fprintf(stderr, "Cannot write %s\n", path);
        return 1;
    }
    const cv::Mat texture = backgroundTexture();
    for (int frame = 0; frame < frameCount; ++frame) {
        // The background drifts slowly, so that nothing in the scene stands still.
        const cv::Point drift(
            cvRound(frameSize.width / 2 * (0.5 + 0.5 * std::sin(2 * CV_PI * frame / frameCount))),
            frame * frameSize.height / frameCount);
        // Without the clone the image would be a view into the texture, and the objects drawn on
        // it would leave trails in later frames.
        cv::Mat image = texture(cv::Rect(drift, frameSize)).clone();
        for (const MovingObject &object : objects)
            draw(image, object, frame);
        writer << image;
    }
    std::printf("%s\n", path);
    return 0;
}
