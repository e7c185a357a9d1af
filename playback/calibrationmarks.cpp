#include "playback/calibrationmarks.h"

#include <QString>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace {

// Apart from the trackers' green and the selections' yellow.
const cv::Scalar calibrationColour(255, 0, 255, 0);
// The axes' arrows, in screen pixels.
const double axisLength = 60;

int thicknessAt(double viewerScale)
{
    return std::max(1, cvRound(1.5 / std::max(viewerScale, 1e-3)));
}

void drawLabel(cv::Mat &image, const QString &text, cv::Point2d at, double viewerScale)
{
    cv::putText(image, text.toStdString(), at, cv::FONT_HERSHEY_SIMPLEX, 0.5 / viewerScale,
                calibrationColour, thicknessAt(viewerScale), cv::LINE_AA);
}

// Beside a point, up and to the right.
cv::Point2d besidePoint(cv::Point2d point, double viewerScale)
{
    return point + cv::Point2d(6, -6) / viewerScale;
}

void drawScaleLine(cv::Mat &image, const Calibration &calibration, double viewerScale)
{
    const Calibration::ScaleLine &line = *calibration.scale;
    const int thickness = thicknessAt(viewerScale);
    cv::line(image, line.from, line.to, calibrationColour, thickness, cv::LINE_AA);
    drawLabel(image, QString("%1 %2").arg(line.length).arg(calibration.unit),
              besidePoint((line.from + line.to) / 2, viewerScale), viewerScale);
}

void drawAxes(cv::Mat &image, const Calibration &calibration, double viewerScale)
{
    const double angle = calibration.xAxisDeg * CV_PI / 180;
    const cv::Point2d x(std::cos(angle), -std::sin(angle));
    const cv::Point2d y(x.y, -x.x);
    const double length = axisLength / viewerScale;
    const int thickness = thicknessAt(viewerScale);
    for (const auto &[direction, name] : {std::make_pair(x, "x"), std::make_pair(y, "y")}) {
        const cv::Point2d end = calibration.origin + direction * length;
        cv::arrowedLine(image, calibration.origin, end, calibrationColour, thickness, cv::LINE_AA,
                        0, 0.15);
        drawLabel(image, name, end + direction * (10 / viewerScale), viewerScale);
    }
}

void drawPoint(cv::Mat &image, cv::Point2d at, double viewerScale)
{
    cv::circle(image, at, cvRound(4 / viewerScale), calibrationColour, thicknessAt(viewerScale),
               cv::LINE_AA);
}

// The plane's outline through its points, each with its place in the world.
void drawPlane(cv::Mat &image, const Calibration &calibration, double viewerScale)
{
    const Calibration::Plane &plane = *calibration.plane;
    std::vector<cv::Point> corners;
    for (const cv::Point2d &corner : plane.image)
        corners.emplace_back(corner);
    cv::polylines(image, corners, true, calibrationColour, thicknessAt(viewerScale), cv::LINE_AA);
    for (int i = 0; i < 4; ++i) {
        drawPoint(image, plane.image[i], viewerScale);
        const cv::Point2d world = plane.world[i];
        drawLabel(image, QString("%1, %2 %3").arg(world.x).arg(world.y).arg(calibration.unit),
                  besidePoint(plane.image[i], viewerScale), viewerScale);
    }
}

} // namespace

void drawDraggedLine(cv::Mat &image, cv::Point from, cv::Point to, double viewerScale)
{
    cv::line(image, from, to, calibrationColour, thicknessAt(viewerScale), cv::LINE_AA);
}

void drawPlaneClicks(cv::Mat &image, const std::vector<cv::Point> &clicks, double viewerScale)
{
    for (std::size_t i = 0; i < clicks.size(); ++i) {
        drawPoint(image, clicks[i], viewerScale);
        drawLabel(image, QString::number(i + 1), besidePoint(clicks[i], viewerScale), viewerScale);
    }
}

void drawCalibration(cv::Mat &image, const Calibration &calibration, double viewerScale)
{
    if (calibration.scale) {
        drawScaleLine(image, calibration, viewerScale);
        drawAxes(image, calibration, viewerScale);
    }
    if (calibration.plane)
        drawPlane(image, calibration, viewerScale);
}
