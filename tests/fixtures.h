#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <ostream>
#include <vector>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

// Plain dark grey: no saturation, so the trackers' mask rejects it.
const cv::Scalar backgroundColour(40, 40, 40);
const cv::Scalar redColour(0, 0, 230);
const cv::Scalar blueColour(230, 60, 0);

// A disc moving in a straight line through a clip.
struct MovingDisc
{
    cv::Scalar colour;
    cv::Point start;
    cv::Point end;
    int radius;

    cv::Point centreAt(int frameIndex, int frameCount) const;
};

cv::Mat discFrame(cv::Size size, const std::vector<MovingDisc> &discs, int frameIndex,
                  int frameCount);

// Writes a clip of the discs, MJPG unless another codec is given, into a
// fresh temporary directory and returns its path.
QString writeDiscClip(const std::vector<MovingDisc> &discs, int frameCount,
                      cv::Size size = cv::Size(320, 240), double framesPerSecond = 25,
                      int fourcc = cv::VideoWriter::fourcc('M', 'J', 'P', 'G'));

// Centre of mass of the pixels close to `colour`, found by colour distance.
cv::Point2d blobCentre(const cv::Mat &frame, cv::Scalar colour);

cv::Point rectCentre(cv::Rect rect);

// A whole frame converted, masked and split the plain way, as the trackers'
// results must come out.
struct PlainFrame
{
    cv::Mat hsvImage, hueImage, mask;

    explicit PlainFrame(const cv::Mat &frame);
    // The masked back projection of a hue histogram over the whole frame.
    cv::Mat backProjection(const cv::Mat &histogram) const;
};

// Empties the tracker list, the current frame, the drag state, the record and
// the frame analysis.
void resetTrackingState();

// Hands the next modal widget to `answer` from inside its event loop.
void answerNextModal(std::function<void(QWidget *)> answer);

template <typename T> void answerModal(std::function<void(T *)> answer)
{
    answerNextModal([answer](QWidget *modal) { answer(qobject_cast<T *>(modal)); });
}
