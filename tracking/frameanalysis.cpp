#include "tracking/frameanalysis.h"

#include "tracking/trackingstate.h"

#include <map>
#include <opencv2/imgproc.hpp>
#include <tuple>
#include <vector>

namespace {

const float hueRanges[] = {0, 180};
const float *histogramRanges[] = {hueRanges};
const int tileSide = 64;
// Fewer missing tiles than this are worked out on this thread alone.
const int tilesWorthSharing = 8;

// The bins plane of one binning, and for each tile the frame it was worked out for.
struct BinsPlane
{
    cv::Mat bins;
    std::vector<std::uint64_t> tileFrame;
    int tilesAcross = 0;
};

using BinningKey = std::tuple<double, double, double, double, double, double, int>;

BinningKey keyOf(const HueBinning &binning)
{
    const cv::Scalar &low = binning.lowerBound;
    const cv::Scalar &high = binning.upperBound;
    return {low[0], low[1], low[2], high[0], high[1], high[2], binning.bins};
}

std::map<BinningKey, BinsPlane> planes;

cv::Mat everyByteValue()
{
    cv::Mat values(1, 256, CV_8U);
    for (int value = 0; value < 256; ++value)
        values.at<uchar>(value) = static_cast<uchar>(value);
    return values;
}

cv::Mat binsOfEveryHue(int bins)
{
    cv::Mat numbered(bins, 1, CV_32F);
    for (int bin = 0; bin < bins; ++bin)
        numbered.at<float>(bin) = static_cast<float>(bin + 1);
    const cv::Mat binPlusOne = projectEveryValue(numbered);
    cv::Mat binOfValue = binPlusOne - 1;
    binOfValue.setTo(noBin, binPlusOne == 0);
    return binOfValue;
}

void resize(BinsPlane &plane, cv::Size frameSize)
{
    plane.bins.create(frameSize, CV_8UC1);
    plane.tilesAcross = (frameSize.width + tileSide - 1) / tileSide;
    const int tilesDown = (frameSize.height + tileSide - 1) / tileSide;
    plane.tileFrame.assign(size_t(plane.tilesAcross) * tilesDown, 0);
}

cv::Rect tileRect(int column, int row)
{
    return cv::Rect(column * tileSide, row * tileSide, tileSide, tileSide) &
           cv::Rect(0, 0, currentFrame.cols, currentFrame.rows);
}

// The conversion and mask of the library, on the tile alone; then each pixel's bin.
void workOutTile(BinsPlane &plane, const HueBinning &binning, const uchar *binOfHue,
                 const cv::Rect &tile)
{
    uchar hsvBuffer[tileSide * tileSide * 3];
    uchar maskBuffer[tileSide * tileSide];
    cv::Mat hsv(tile.size(), CV_8UC3, hsvBuffer);
    cv::Mat mask(tile.size(), CV_8UC1, maskBuffer);
    cv::cvtColor(currentFrame(tile), hsv, cv::COLOR_BGR2HSV);
    cv::inRange(hsv, binning.lowerBound, binning.upperBound, mask);
    cv::Mat bins = plane.bins(tile);
    for (int y = 0; y < tile.height; ++y) {
        const uchar *hsvRow = hsv.ptr<uchar>(y);
        const uchar *maskRow = mask.ptr<uchar>(y);
        uchar *binsRow = bins.ptr<uchar>(y);
        // A rejected pixel looks up 255, beyond every hue: noBin.
        for (int x = 0; x < tile.width; ++x)
            binsRow[x] = binOfHue[hsvRow[3 * x] | uchar(~maskRow[x])];
    }
}

// A tile of a plane still to be worked out for the current frame.
struct MissingTile
{
    BinsPlane *plane;
    const HueBinning *binning;
    const uchar *binOfHue;
    cv::Rect tile;
};

BinsPlane &planeFor(const HueBinning &binning)
{
    BinsPlane &plane = planes[keyOf(binning)];
    if (plane.bins.size() != currentFrame.size())
        resize(plane, currentFrame.size());
    return plane;
}

void collectMissingTiles(BinsPlane &plane, const HueBinning &binning, const cv::Rect &area,
                         std::vector<MissingTile> &missing)
{
    if (area.empty())
        return;
    const uchar *binOfHue = binOfEveryHue(binning.bins).ptr<uchar>();
    for (int row = area.y / tileSide; row <= (area.br().y - 1) / tileSide; ++row)
        for (int column = area.x / tileSide; column <= (area.br().x - 1) / tileSide; ++column) {
            std::uint64_t &frame = plane.tileFrame[size_t(row) * plane.tilesAcross + column];
            if (frame != currentFrameNumber) {
                missing.push_back({&plane, &binning, binOfHue, tileRect(column, row)});
                frame = currentFrameNumber;
            }
        }
}

void workOut(const std::vector<MissingTile> &missing)
{
    const auto workOutRange = [&missing](const cv::Range &range) {
        for (int i = range.start; i < range.end; ++i)
            workOutTile(*missing[i].plane, *missing[i].binning, missing[i].binOfHue,
                        missing[i].tile);
    };
    if (int(missing.size()) < tilesWorthSharing)
        workOutRange(cv::Range(0, int(missing.size())));
    else
        cv::parallel_for_(cv::Range(0, int(missing.size())), workOutRange);
}

} // namespace

cv::Mat hueBinsOver(const cv::Rect &area, const HueBinning &binning)
{
    BinsPlane &plane = planeFor(binning);
    std::vector<MissingTile> missing;
    collectMissingTiles(plane, binning, area, missing);
    workOut(missing);
    return plane.bins(area);
}

void workOutAhead(const std::vector<std::pair<HueBinning, cv::Rect>> &areas)
{
    std::vector<MissingTile> missing;
    for (const auto &[binning, area] : areas)
        collectMissingTiles(planeFor(binning), binning, area, missing);
    workOut(missing);
}

const cv::Mat &binOfEveryHue(int bins)
{
    static std::map<int, cv::Mat> tables;
    cv::Mat &table = tables[bins];
    if (table.empty())
        table = binsOfEveryHue(bins);
    return table;
}

cv::Mat projectEveryValue(const cv::Mat &histogram)
{
    static const cv::Mat values = everyByteValue();
    cv::Mat projected;
    cv::calcBackProject(&values, 1, nullptr, histogram, projected, histogramRanges);
    return projected;
}
