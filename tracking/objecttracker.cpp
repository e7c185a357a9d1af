#include "tracking/objecttracker.h"

#include "tracking/trackingstate.h"

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PELLOMIRA_SHUFFLE_LOOKUP 1
#endif

namespace {

const float hueRanges[] = {0, 180};
const float *histogramRanges[] = {hueRanges};
// The bin of masked pixels and of values beyond the hue range: it projects to 0.
const uchar noBin = 255;

// What every tracker with the same bounds and bin count needs of the current frame.
struct FrameImages
{
    std::uint64_t frameNumber = 0;
    cv::Scalar lowerBound;
    cv::Scalar upperBound;
    int bins = 0;
    cv::Mat hsv;
    cv::Mat mask;
    cv::Mat hue;
    // Each pixel's histogram bin, noBin where the mask rejects it: back
    // projection and masking become one lookup per tracker.
    cv::Mat binOrMasked;
    // Hue value to histogram bin, as cv::calcBackProject bins it.
    cv::Mat binOfValue;
};

FrameImages frameImages;

cv::Rect frameRect()
{
    return cv::Rect(0, 0, currentFrame.cols, currentFrame.rows);
}

cv::Mat everyByteValue()
{
    cv::Mat values(1, 256, CV_8U);
    for (int value = 0; value < 256; ++value)
        values.at<uchar>(value) = static_cast<uchar>(value);
    return values;
}

// Asks cv::calcBackProject itself what it gives for every 8-bit value, so that
// lookups built from the answer match it exactly.
cv::Mat projectEveryValue(const cv::Mat &histogram)
{
    static const cv::Mat values = everyByteValue();
    cv::Mat projected;
    cv::calcBackProject(&values, 1, nullptr, histogram, projected, histogramRanges);
    return projected;
}

cv::Mat binOfEveryValue(int bins)
{
    cv::Mat numbered(bins, 1, CV_32F);
    for (int bin = 0; bin < bins; ++bin)
        numbered.at<float>(bin) = static_cast<float>(bin + 1);
    const cv::Mat binPlusOne = projectEveryValue(numbered);
    cv::Mat binOfValue = binPlusOne - 1;
    binOfValue.setTo(noBin, binPlusOne == 0);
    return binOfValue;
}

void computeBand(const cv::Mat &frame, FrameImages &images, const cv::Range &rows)
{
    cv::Mat hsv = images.hsv.rowRange(rows);
    cv::Mat mask = images.mask.rowRange(rows);
    cv::Mat hue = images.hue.rowRange(rows);
    cv::Mat binOrMasked = images.binOrMasked.rowRange(rows);
    cv::cvtColor(frame.rowRange(rows), hsv, cv::COLOR_BGR2HSV);
    cv::inRange(hsv, images.lowerBound, images.upperBound, mask);
    const int hueChannel[] = {0, 0};
    cv::mixChannels(&hsv, 1, &hue, 1, hueChannel, 1);
    // Masked pixels become 255, beyond every hue, before the values are binned.
    cv::bitwise_not(mask, binOrMasked);
    cv::bitwise_or(binOrMasked, hue, binOrMasked);
    cv::LUT(binOrMasked, images.binOfValue, binOrMasked);
}

// In bands of rows, on all cores: a band's HSV is still in cache for the steps that read it.
void computeFrameImages(FrameImages &images)
{
    const cv::Size size = currentFrame.size();
    images.hsv.create(size, CV_8UC3);
    images.mask.create(size, CV_8UC1);
    images.hue.create(size, CV_8UC1);
    images.binOrMasked.create(size, CV_8UC1);
    const int bandRows = 32;
    cv::parallel_for_(
        cv::Range(0, size.height),
        [&images](const cv::Range &rows) { computeBand(currentFrame, images, rows); },
        (size.height + bandRows - 1) / bandRows);
    images.frameNumber = currentFrameNumber;
}

const FrameImages &imagesOfCurrentFrame(const cv::Scalar &lowerBound, const cv::Scalar &upperBound,
                                        int bins)
{
    // Other settings get buffers of their own: trackers still hold the old ones.
    if (lowerBound != frameImages.lowerBound || upperBound != frameImages.upperBound ||
        bins != frameImages.bins) {
        frameImages = FrameImages();
        frameImages.lowerBound = lowerBound;
        frameImages.upperBound = upperBound;
        frameImages.bins = bins;
        frameImages.binOfValue = binOfEveryValue(bins);
    }
    if (frameImages.frameNumber != currentFrameNumber)
        computeFrameImages(frameImages);
    return frameImages;
}

// The model's value for each bin, 0 for noBin and every number that is no bin.
cv::Mat valueOfEveryBin(const cv::Mat &histogram, const cv::Mat &binOfValue)
{
    const cv::Mat projected = projectEveryValue(histogram);
    cv::Mat valueOfBin = cv::Mat::zeros(1, 256, CV_8U);
    for (int value = 0; value < 256; ++value) {
        const uchar bin = binOfValue.at<uchar>(value);
        if (bin != noBin)
            valueOfBin.at<uchar>(bin) = projected.at<uchar>(value);
    }
    return valueOfBin;
}

#ifdef PELLOMIRA_SHUFFLE_LOOKUP
// One byte shuffle looks up sixteen pixels in a table of sixteen; a byte with
// its top bit set, as noBin has, gives 0.
__attribute__((target("ssse3"))) void shuffleLookup(const cv::Mat &bins, const cv::Mat &valueOfBin,
                                                    cv::Mat &projection)
{
    const __m128i table = _mm_loadu_si128(reinterpret_cast<const __m128i *>(valueOfBin.data));
    const size_t count = bins.total();
    const uchar *in = bins.data;
    uchar *out = projection.data;
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i binsHere = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), _mm_shuffle_epi8(table, binsHere));
    }
    for (; i < count; ++i)
        out[i] = valueOfBin.at<uchar>(in[i]);
}
#endif

void lookUpBins(const cv::Mat &bins, int binCount, const cv::Mat &valueOfBin, cv::Mat &projection)
{
#ifdef PELLOMIRA_SHUFFLE_LOOKUP
    if (binCount <= 16 && bins.isContinuous() && cv::checkHardwareSupport(CV_CPU_SSSE3)) {
        projection.create(bins.size(), CV_8UC1);
        shuffleLookup(bins, valueOfBin, projection);
        return;
    }
#endif
    cv::LUT(bins, valueOfBin, projection);
}

} // namespace

void ObjectTracker::setRegion(cv::Rect selection)
{
    region = selection;
}

cv::RotatedRect ObjectTracker::step()
{
    const cv::Mat &binOrMasked = shareFrameImages();
    if (modelPending && !learnModel())
        return cv::RotatedRect();
    projectModel(binOrMasked);
    // CamShift throws on an empty window, and an exception must not escape the video loop.
    if (searchWindow.empty()) {
        reseedSearchWindow();
        return cv::RotatedRect();
    }
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 1.0);
    return cv::CamShift(backProjection, searchWindow, criteria);
}

const cv::Mat &ObjectTracker::shareFrameImages()
{
    const FrameImages &images =
        imagesOfCurrentFrame(cv::Scalar(0, saturationMin, std::min(valueMin, valueMax), 0),
                             cv::Scalar(180, 256, std::max(valueMin, valueMax), 0), hueBins);
    hsvImage = images.hsv;
    mask = images.mask;
    hueImage = images.hue;
    return images.binOrMasked;
}

// A region from a larger frame (a new video started before this first step) is
// clipped; the model waits while no part of it lies in the frame.
bool ObjectTracker::learnModel()
{
    const cv::Rect learnedRegion = region & frameRect();
    if (learnedRegion.empty())
        return false;
    const cv::Mat hueView(hueImage, learnedRegion);
    const cv::Mat maskView(mask, learnedRegion);
    cv::calcHist(&hueView, 1, nullptr, maskView, hueHistogram, 1, &hueBins, histogramRanges);
    cv::normalize(hueHistogram, hueHistogram, 0, 255, cv::NORM_MINMAX);
    valueOfBin.release();
    projectedFrameNumber = 0;
    searchWindow = learnedRegion;
    modelPending = false;
    return true;
}

void ObjectTracker::projectModel(const cv::Mat &binOrMasked)
{
    if (projectedFrameNumber == currentFrameNumber)
        return;
    if (valueOfBin.empty())
        valueOfBin = valueOfEveryBin(hueHistogram, frameImages.binOfValue);
    lookUpBins(binOrMasked, hueBins, valueOfBin, backProjection);
    projectedFrameNumber = currentFrameNumber;
}

// Searches again around where the window collapsed, so that the object can be
// found once it comes back into view.
void ObjectTracker::reseedSearchWindow()
{
    const cv::Rect frame = frameRect();
    const int halfSide = (std::min(frame.width, frame.height) + 5) / 6;
    const int centreX = std::clamp(searchWindow.x + searchWindow.width / 2, 0, frame.width - 1);
    const int centreY = std::clamp(searchWindow.y + searchWindow.height / 2, 0, frame.height - 1);
    searchWindow =
        cv::Rect(centreX - halfSide, centreY - halfSide, 2 * halfSide, 2 * halfSide) & frame;
}
