#pragma once

#include <opencv2/core.hpp>

// The work of one pass on a newly read frame: stores it as the current frame,
// steps every tracker on it and draws those that found their object into `frame`.
void trackFrame(cv::Mat &frame);
