#pragma once

#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

// cv::moments of the probability image over a rectangle that lies in it.
using MomentsOver = std::function<cv::Moments(const cv::Rect &)>;

// cv::CamShift (its mean-shift iterations, then size and orientation from a
// slightly enlarged window) restated so that the probability image, of
// `imageSize`, is read only through `momentsOver`, and so only where CamShift
// looks. Every arithmetic step is the library's own, so the rotated rectangle
// and the window it leaves are those of cv::CamShift to the last bit; a
// differential test holds this to the library on every build.
//
// `centroid` receives what the library rounds away: the probability's centre
// of mass over the window that sizes the rectangle, to a fraction of a pixel
// (a pixel's centre lies at its index). The rectangle's own centre is the
// centre of the window left, which moves in half pixels.
cv::RotatedRect camShift(cv::Size imageSize, cv::Rect &window, const cv::TermCriteria &criteria,
                         const MomentsOver &momentsOver, cv::Point2d &centroid);
