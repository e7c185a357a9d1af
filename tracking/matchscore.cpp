#include "tracking/matchscore.h"

#include "tracking/frameanalysis.h"

#include <array>
#include <cmath>

namespace {

// Four tallies side by side, so that runs of one bin do not wait on each other.
std::array<int, 256> countBins(const cv::Mat &bins)
{
    std::array<std::array<int, 256>, 4> tallies{};
    for (int y = 0; y < bins.rows; ++y) {
        const uchar *row = bins.ptr<uchar>(y);
        int x = 0;
        for (; x + 4 <= bins.cols; x += 4) {
            ++tallies[0][row[x]];
            ++tallies[1][row[x + 1]];
            ++tallies[2][row[x + 2]];
            ++tallies[3][row[x + 3]];
        }
        for (; x < bins.cols; ++x)
            ++tallies[0][row[x]];
    }
    std::array<int, 256> counts{};
    for (const auto &tally : tallies)
        for (int bin = 0; bin < 256; ++bin)
            counts[bin] += tally[bin];
    return counts;
}

} // namespace

double matchScore(const cv::Mat &learnedCounts, const cv::Mat &bins)
{
    CV_Assert(learnedCounts.type() == CV_32FC1 && learnedCounts.total() <= noBin);
    CV_Assert(bins.type() == CV_8UC1);
    const std::array<int, 256> counts = countBins(bins);
    const int binCount = int(learnedCounts.total());
    const float *learned = learnedCounts.ptr<float>();
    double learnedTotal = 0;
    double total = 0;
    double sum = 0;
    for (int bin = 0; bin < binCount; ++bin) {
        learnedTotal += learned[bin];
        total += counts[bin];
        sum += std::sqrt(double(learned[bin]) * counts[bin]);
    }
    if (learnedTotal <= 0 || total <= 0)
        return 0;
    return std::min(1.0, sum / std::sqrt(learnedTotal * total));
}
