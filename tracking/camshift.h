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
cv::RotatedRect camShift(cv::Size imageSize, cv::Rect &window, const cv::TermCriteria &criteria,
                         const MomentsOver &momentsOver);
