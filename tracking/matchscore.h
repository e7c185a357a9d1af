#pragma once

#include <opencv2/core.hpp>

// The Bhattacharyya coefficient of two hue distributions: `learnedCounts`, a
// histogram of float counts, and the histogram of `bins`, a plane of each
// pixel's bin (noBin, rejected by the mask, counts in neither). 1 for the same
// distribution, 0 for ones that share no bin, or when either holds no pixel.
double matchScore(const cv::Mat &learnedCounts, const cv::Mat &bins);
