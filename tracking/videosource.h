#pragma once

#include <QString>
#include <opencv2/videoio.hpp>

// Opens camera 0, or the file, device, stream or numbered image sequence
// (`frames/img%03d.png`) that `path` names. Returns an empty string when the
// capture is open, else what the user should be told: the source, then why
// it did not open.
QString openVideoSource(cv::VideoCapture &capture, bool useCamera, const QString &path);

// Reads the next frame as 8-bit BGR, whatever the source delivers (images of
// a sequence come as their files hold them: grey, with alpha, 16-bit).
// Gives false, with `frame` empty, when no frame comes.
bool readFrame(cv::VideoCapture &capture, cv::Mat &frame);
