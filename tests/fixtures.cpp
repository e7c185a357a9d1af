#include "fixtures.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <opencv2/videoio.hpp>

namespace {

const int modalDeadlineMs = 20000;

} // namespace

QString writeDiscClip(const std::vector<MovingDisc> &discs, int frameCount, cv::Size size,
                      double framesPerSecond, int fourcc)
{
    static QTemporaryDir directory;
    static int clipNumber = 0;
    const QString path = directory.filePath(QString("clip%1.avi").arg(++clipNumber));
    cv::VideoWriter writer(path.toStdString(), fourcc, framesPerSecond, size);
    for (int i = 0; i < frameCount; ++i)
        writer << discFrame(size, discs, i, frameCount);
    return path;
}

void answerNextModal(std::function<void(QWidget *)> answer, std::function<bool(QWidget *)> accepts)
{
    auto *poll = new QTimer;
    poll->setInterval(5);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(poll, &QTimer::timeout, [poll, waited, answer, accepts] {
        QWidget *modal = QApplication::activeModalWidget();
        const bool due = modal && modal->isVisible() && accepts(modal);
        if (!due && waited.elapsed() < modalDeadlineMs)
            return;
        poll->stop();
        poll->deleteLater();
        if (due)
            answer(modal);
        else
            ADD_FAILURE() << "no dialog came to answer";
    });
    poll->start();
}
