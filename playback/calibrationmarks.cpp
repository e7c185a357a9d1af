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

void drawScaleLine(cv::Mat &image, const Calibration &calibration, double viewerScale)
{
    const Calibration::ScaleLine &line = *calibration.scale;
    const int thickness = thicknessAt(viewerScale);
    cv::line(image, line.from, line.to, calibrationColour, thickness, cv::LINE_AA);
    const std::string text = QString("%1 %2").arg(line.length).arg(calibration.unit).toStdString();
    cv::putText(image, text, (line.from + line.to) / 2 + cv::Point2d(4, -4) / viewerScale,
                cv::FONT_HERSHEY_SIMPLEX, 0.5 / viewerScale, calibrationColour, thickness,
                cv::LINE_AA);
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
        cv::putText(image, name, end + direction * (10 / viewerScale), cv::FONT_HERSHEY_SIMPLEX,
                    0.5 / viewerScale, calibrationColour, thickness, cv::LINE_AA);
    }
}

} // namespace

void drawCalibration(cv::Mat &image, const Calibration &calibration, double viewerScale)
{
    if (calibration.scale) {
        drawScaleLine(image, calibration, viewerScale);
        drawAxes(image, calibration, viewerScale);
    }
    if (calibration.plane)
        for (const cv::Point2d &corner : calibration.plane->image)
            cv::circle(image, corner, cvRound(4 / viewerScale), calibrationColour,
                       thicknessAt(viewerScale), cv::LINE_AA);
}
