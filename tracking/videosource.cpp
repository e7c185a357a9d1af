#include "tracking/videosource.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgproc.hpp>
#include <sys/stat.h>

namespace {

const int cameraIndex = 0;

// The library reports each backend it tries and each image a sequence lacks;
// what matters reaches the user in a message box or as the end of the video.
class QuietLibrary
{
public:
    QuietLibrary() : previous(cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT))
    {
    }
    ~QuietLibrary() { cv::utils::logging::setLogLevel(previous); }
    QuietLibrary(const QuietLibrary &) = delete;
    QuietLibrary &operator=(const QuietLibrary &) = delete;

private:
    cv::utils::logging::LogLevel previous;
};

// The video decoder would read a numbered pattern as one stream of a single
// frame size and pixel type; the image-sequence reader reads each file as it
// is. In a URL, "%2d" is an escaped character, not a pattern.
bool isImageSequencePattern(const QString &path)
{
    static const QRegularExpression numberedName("%0?\\d*d");
    return path.contains(numberedName) && !path.contains("://") && !QFileInfo::exists(path);
}

// Opening a FIFO or a socket blocks until a peer writes, and nothing would end the wait.
bool isPipeOrSocket(const QByteArray &path)
{
    struct stat status;
    return ::stat(path.constData(), &status) == 0 &&
           (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode));
}

QString cameraFailure()
{
    const QString reason = QFileInfo::exists("/dev/video0")
                               ? "The camera did not open; another program may be using it."
                               : "No camera found.";
    return "Camera 0\n" + reason;
}

QString pathFailure(const QString &path)
{
    if (path.isEmpty())
        return "No file given.";
    const QFileInfo file(path);
    QString reason;
    if (isPipeOrSocket(path.toUtf8()))
        reason = "A named pipe or socket, not a video file.";
    else if (file.isDir())
        reason = "A directory, not a video file.";
    else if (file.exists() && !file.isReadable())
        reason = "No permission to read this file.";
    else if (file.exists())
        reason = "Not a video that the installed decoders can read.";
    else if (isImageSequencePattern(path))
        reason = "No readable image matches this numbered name.";
    else if (path.contains("://"))
        reason = "The stream did not open.";
    else
        reason = "No such file.";
    return path + "\n" + reason;
}

void openPath(cv::VideoCapture &capture, const QString &path)
{
    const QByteArray utf8 = path.toUtf8();
    if (isPipeOrSocket(utf8))
        return;
    if (isImageSequencePattern(path))
        capture.open(utf8.toStdString(), cv::CAP_IMAGES);
    else
        capture.open(utf8.toStdString());
}

double scaleToEightBits(int depth)
{
    switch (depth) {
    case CV_16U:
        return 1.0 / 257;
    case CV_16S:
        return 1.0 / 128;
    case CV_32F:
    case CV_64F:
        return 255;
    default:
        return 1;
    }
}

void convertToEightBitBgr(cv::Mat &frame)
{
    if (frame.depth() != CV_8U)
        frame.convertTo(frame, CV_8U, scaleToEightBits(frame.depth()));
    switch (frame.channels()) {
    case 3:
        return;
    case 4:
        cv::cvtColor(frame, frame, cv::COLOR_BGRA2BGR);
        return;
    default:
        if (frame.channels() != 1)
            cv::extractChannel(frame, frame, 0);
        cv::cvtColor(frame, frame, cv::COLOR_GRAY2BGR);
    }
}

} // namespace

QString openVideoSource(cv::VideoCapture &capture, bool useCamera, const QString &path)
{
    {
        const QuietLibrary quiet;
        if (useCamera)
            capture.open(cameraIndex);
        else
            openPath(capture, path);
    }
    if (capture.isOpened())
        return QString();
    return useCamera ? cameraFailure() : pathFailure(path);
}

bool readFrame(cv::VideoCapture &capture, cv::Mat &frame)
{
    {
        const QuietLibrary quiet;
        capture >> frame;
    }
    if (frame.empty())
        return false;
    convertToEightBitBgr(frame);
    return true;
}
