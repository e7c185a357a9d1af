// CamShift restated step by step from OpenCV 4.6, modules/video/src/camshift.cpp
// (Copyright (C) 2000, Intel Corporation, and OpenCV's contributors), under
// its BSD-3-Clause licence: see the package's copyright file (data/copyright.in).
#include "tracking/camshift.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

const int enlargement = 10;

void meanShift(cv::Size imageSize, cv::Rect &window, const cv::TermCriteria &criteria,
               const MomentsOver &momentsOver)
{
    if (window.height <= 0 || window.width <= 0)
        CV_Error(cv::Error::StsBadArg, "Input window has non-positive sizes");
    const cv::Rect image(0, 0, imageSize.width, imageSize.height);
    cv::Rect current = window;
    window = window & image;
    double eps = (criteria.type & cv::TermCriteria::EPS) ? std::max(criteria.epsilon, 0.) : 1.;
    eps = cvRound(eps * eps);
    const int iterations =
        (criteria.type & cv::TermCriteria::MAX_ITER) ? std::max(criteria.maxCount, 1) : 100;
    for (int i = 0; i < iterations; ++i) {
        current = current & image;
        if (current == cv::Rect()) {
            current.x = imageSize.width / 2;
            current.y = imageSize.height / 2;
        }
        current.width = std::max(current.width, 1);
        current.height = std::max(current.height, 1);
        const cv::Moments m = momentsOver(current);
        if (std::fabs(m.m00) < DBL_EPSILON)
            break;
        int dx = cvRound(m.m10 / m.m00 - window.width * 0.5);
        int dy = cvRound(m.m01 / m.m00 - window.height * 0.5);
        const int nx = std::min(std::max(current.x + dx, 0), imageSize.width - current.width);
        const int ny = std::min(std::max(current.y + dy, 0), imageSize.height - current.height);
        dx = nx - current.x;
        dy = ny - current.y;
        current.x = nx;
        current.y = ny;
        if (dx * dx + dy * dy < eps)
            break;
    }
    window = current;
}

void enlarge(cv::Rect &window, cv::Size imageSize)
{
    window.x = std::max(window.x - enlargement, 0);
    window.y = std::max(window.y - enlargement, 0);
    window.width += 2 * enlargement;
    if (window.x + window.width > imageSize.width)
        window.width = imageSize.width - window.x;
    window.height += 2 * enlargement;
    if (window.y + window.height > imageSize.height)
        window.height = imageSize.height - window.y;
}

} // namespace

cv::RotatedRect camShift(cv::Size imageSize, cv::Rect &window, const cv::TermCriteria &criteria,
                         const MomentsOver &momentsOver, cv::Point2d &centroid)
{
    meanShift(imageSize, window, criteria, momentsOver);
    enlarge(window, imageSize);
    const cv::Moments m = momentsOver(window);
    if (std::fabs(m.m00) < DBL_EPSILON) {
        centroid = cv::Point2d(window.x + window.width * 0.5, window.y + window.height * 0.5);
        return cv::RotatedRect();
    }

    const double inverseM00 = 1. / m.m00;
    centroid = cv::Point2d(m.m10 * inverseM00 + window.x, m.m01 * inverseM00 + window.y);
    const int xc = cvRound(centroid.x);
    const int yc = cvRound(centroid.y);
    const double a = m.mu20 * inverseM00, b = m.mu11 * inverseM00, c = m.mu02 * inverseM00;
    const double square = std::sqrt(4 * b * b + (a - c) * (a - c));
    double theta = std::atan2(2 * b, a - c + square);
    double cs = std::cos(theta);
    double sn = std::sin(theta);
    double rotatedA = cs * cs * m.mu20 + 2 * cs * sn * m.mu11 + sn * sn * m.mu02;
    double rotatedC = sn * sn * m.mu20 - 2 * cs * sn * m.mu11 + cs * cs * m.mu02;
    rotatedA = std::max(0.0, rotatedA);
    rotatedC = std::max(0.0, rotatedC);
    double length = std::sqrt(rotatedA * inverseM00) * 4;
    double width = std::sqrt(rotatedC * inverseM00) * 4;
    if (length < width) {
        std::swap(length, width);
        std::swap(cs, sn);
        theta = CV_PI * 0.5 - theta;
    }

    int t0 = cvRound(std::fabs(length * cs));
    int t1 = cvRound(std::fabs(width * sn));
    t0 = std::max(t0, t1) + 2;
    window.width = std::min(t0, (imageSize.width - xc) * 2);
    t0 = cvRound(std::fabs(length * sn));
    t1 = cvRound(std::fabs(width * cs));
    t0 = std::max(t0, t1) + 2;
    window.height = std::min(t0, (imageSize.height - yc) * 2);
    window.x = std::max(0, xc - window.width / 2);
    window.y = std::max(0, yc - window.height / 2);
    window.width = std::min(imageSize.width - window.x, window.width);
    window.height = std::min(imageSize.height - window.y, window.height);

    cv::RotatedRect box;
    box.size.height = static_cast<float>(length);
    box.size.width = static_cast<float>(width);
    box.angle = static_cast<float>((CV_PI * 0.5 + theta) * 180. / CV_PI);
    while (box.angle < 0)
        box.angle += 360;
    while (box.angle >= 360)
        box.angle -= 360;
    if (box.angle >= 180)
        box.angle -= 180;
    box.center = cv::Point2f(window.x + window.width * 0.5f, window.y + window.height * 0.5f);
    return box;
}
