/*
 * Turns a stored frame into planes of histogram bin numbers, one plane for each set of mask bounds
 * and bin count. A request finds the tiles it touches, lists those not yet marked with the frame's
 * number, works them out and returns a view into the plane. Planes and hue tables live in maps
 * shared by all callers and are changed without a lock, so the functions must be called from one
 * thread at a time; only the work on the listed tiles is spread over threads.
 */
#include "tracking/frameanalysis.h"

#include <map>
#include <opencv2/imgproc.hpp>
#include <tuple>
#include <vector>

namespace {

// The upper end is exclusive, so hues 0 to 179 fall into bins.
const float hueRanges[] = {0, 180};
const float *histogramRanges[] = {hueRanges};
const int tileSide = 64;
// Fewer missing tiles than this are worked out on this thread alone.
const int tilesWorthSharing = 8;

// The bins plane of one binning, and for each tile the frame it was worked out for.
struct BinsPlane
{
    // Bytes here mean something only in tiles whose entry in tileFrame equals the current frame's
    // number. 0 marks a tile as not worked out, so a stored frame must not be numbered 0.
    cv::Mat bins;
    std::vector<std::uint64_t> tileFrame;
    int tilesAcross = 0;
};

using BinningKey = std::tuple<double, double, double, double, double, double, int>;

// The fourth element of the bounds is left out, as the mask is taken on three channels.
BinningKey keyOf(const HueBinning &binning)
{
    const cv::Scalar &low = binning.lowerBound;
    const cv::Scalar &high = binning.upperBound;
    return {low[0], low[1], low[2], high[0], high[1], high[2], binning.bins};
}

// A std::map keeps its elements in place when others are added, and the pointers held in
// MissingTile depend on that while a batch adds planes and tables.
std::map<BinningKey, BinsPlane> planes;
std::map<int, cv::Mat> tables;

cv::Mat everyByteValue()
{
    cv::Mat values(1, 256, CV_8U);
    for (int value = 0; value < 256; ++value)
        values.at<uchar>(value) = static_cast<uchar>(value);
    return values;
}

// Back-projects a histogram whose bins hold their own number plus one, so that 0 is left to mean
// out of range. With 16 bins, hue 90 projects to 9 and so gets bin 8. With 255 bins the largest
// value, 255, still fits a byte.
cv::Mat binsOfEveryHue(int bins)
{
    cv::Mat numbered(bins, 1, CV_32F);
    for (int bin = 0; bin < bins; ++bin)
        numbered.at<float>(bin) = static_cast<float>(bin + 1);
    const cv::Mat binPlusOne = projectEveryValue(numbered);
    cv::Mat binOfValue = binPlusOne - 1;
    // The subtraction saturates, so an out-of-range value also reads 0 by now; only binPlusOne
    // still tells it from bin 0.
    binOfValue.setTo(noBin, binPlusOne == 0);
    return binOfValue;
}

void resize(BinsPlane &plane, cv::Size frameSize)
{
    plane.bins.create(frameSize, CV_8UC1);
    // Rounded up so that a partial tile at the border counts: a width of 650 gives 11 tiles, the
    // last 10 pixels wide.
    plane.tilesAcross = (frameSize.width + tileSide - 1) / tileSide;
    const int tilesDown = (frameSize.height + tileSide - 1) / tileSide;
    plane.tileFrame.assign(size_t(plane.tilesAcross) * tilesDown, 0);
}

cv::Rect tileRect(const cv::Mat &frame, int column, int row)
{
    return cv::Rect(column * tileSide, row * tileSide, tileSide, tileSide) &
           cv::Rect(0, 0, frame.cols, frame.rows);
}

// The conversion and mask of the library, on the tile alone; then each pixel's bin.
void workOutTile(const cv::Mat &frame, BinsPlane &plane, const HueBinning &binning,
                 const uchar *binOfHue, const cv::Rect &tile)
{
    // Sized for a full tile and local to the call, so threads share nothing here. The library
    // writes into these buffers because size and type already match.
    uchar hsvBuffer[tileSide * tileSide * 3];
    uchar maskBuffer[tileSide * tileSide];
    cv::Mat hsv(tile.size(), CV_8UC3, hsvBuffer);
    cv::Mat mask(tile.size(), CV_8UC1, maskBuffer);
    cv::cvtColor(frame(tile), hsv, cv::COLOR_BGR2HSV);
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
    // These pointers borrow from the maps and from the caller's settings, so a list must not
    // outlive the call that built it.
    BinsPlane *plane;
    const HueBinning *binning;
    const uchar *binOfHue;
    cv::Rect tile;
    size_t index;
};

// Checked for a whole batch before any plane is made or tile marked.
void checkPreconditions(const StoredFrame &frame, const HueBinning &binning, const cv::Rect &area)
{
    CV_Assert(frame.pixels.type() == CV_8UC3);
    CV_Assert(binning.bins >= 1 && binning.bins <= noBin);
    // An all-zero rectangle passes, which is what a tracker with nothing to read asks for.
    CV_Assert((area & cv::Rect(0, 0, frame.pixels.cols, frame.pixels.rows)) == area);
}

BinsPlane &planeFor(const StoredFrame &frame, const HueBinning &binning)
{
    BinsPlane &plane = planes[keyOf(binning)];
    // A new frame size drops every mark; with the same size, old marks simply fail to match the
    // new frame's number.
    if (plane.bins.size() != frame.pixels.size())
        resize(plane, frame.pixels.size());
    return plane;
}

void collectMissingTiles(const StoredFrame &frame, BinsPlane &plane, const HueBinning &binning,
                         const cv::Rect &area, std::vector<MissingTile> &missing)
{
    // Without this, an empty area at the origin would still list tile 0, since -1 / 64 is 0.
    if (area.empty())
        return;
    const uchar *binOfHue = binOfEveryHue(binning.bins).ptr<uchar>();
    // The last tile is taken from the last pixel inside: rows 60 to 69 touch tile rows 0 and 1,
    // while an area ending at 64 stays in row 0.
    for (int row = area.y / tileSide; row <= (area.br().y - 1) / tileSide; ++row)
        for (int column = area.x / tileSide; column <= (area.br().x - 1) / tileSide; ++column) {
            const size_t index = size_t(row) * plane.tilesAcross + column;
            // Marked at once, so that no other area of the batch lists it again.
            if (plane.tileFrame[index] != frame.number) {
                missing.push_back(
                    {&plane, &binning, binOfHue, tileRect(frame.pixels, column, row), index});
                plane.tileFrame[index] = frame.number;
            }
        }
}

// A frame whose work failed must not serve the bins that were not computed.
void unmark(const std::vector<MissingTile> &missing)
{
    for (const MissingTile &tile : missing)
        tile.plane->tileFrame[tile.index] = 0;
}

void workOut(const StoredFrame &frame, const std::vector<MissingTile> &missing)
{
    // Each listed tile covers its own part of a plane, so threads never write the same bytes.
    const auto workOutRange = [&](const cv::Range &range) {
        for (int i = range.start; i < range.end; ++i)
            workOutTile(frame.pixels, *missing[i].plane, *missing[i].binning, missing[i].binOfHue,
                        missing[i].tile);
    };
    try {
        if (int(missing.size()) < tilesWorthSharing)
            workOutRange(cv::Range(0, int(missing.size())));
        else
            cv::parallel_for_(cv::Range(0, int(missing.size())), workOutRange);
    } catch (...) {
        // The marks were set before the work, and which tiles were finished is unknown, so all of
        // them are cleared.
        unmark(missing);
        throw;
    }
}

} // namespace

cv::Mat hueBinsOver(const StoredFrame &frame, const cv::Rect &area, const HueBinning &binning)
{
    checkPreconditions(frame, binning, area);
    BinsPlane &plane = planeFor(frame, binning);
    std::vector<MissingTile> missing;
    collectMissingTiles(frame, plane, binning, area, missing);
    workOut(frame, missing);
    return plane.bins(area);
}

void workOutAhead(const StoredFrame &frame,
                  const std::vector<std::pair<HueBinning, cv::Rect>> &areas)
{
    for (const auto &[binning, area] : areas)
        checkPreconditions(frame, binning, area);
    // One list for all areas lets small requests together reach the number worth sharing among
    // threads.
    std::vector<MissingTile> missing;
    for (const auto &[binning, area] : areas)
        collectMissingTiles(frame, planeFor(frame, binning), binning, area, missing);
    workOut(frame, missing);
}

const cv::Mat &binOfEveryHue(int bins)
{
    CV_Assert(bins >= 1 && bins <= noBin);
    cv::Mat &table = tables[bins];
    // An entry just inserted is empty; if filling it throws, it stays empty and is tried again
    // next time.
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

void forgetFrameAnalysis()
{
    // References from binOfEveryHue dangle after this, while views from hueBinsOver keep their
    // pixels alive.
    planes.clear();
    tables.clear();
}
