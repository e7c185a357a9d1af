#include "tracking/videoloop.h"

#include "app/mainwindow.h"
#include "app/mainwindowform.h"
#include "tracking/regionselection.h"
#include "tracking/trackingstate.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QScopedValueRollback>
#include <algorithm>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

namespace {

const char viewerWindowName[] = "Corvallen";
const int cameraIndex = 0;
const int keyWaitMs = 10;
const char stopKey = 27;
const char clearKey = 'k';
const char pauseKey = 'p';
const cv::Scalar overlayColour(0, 255, 0, 0);
const int overlayThickness = 2;

// The viewer's key wait lets the main window work during a run, so Run can be
// pressed again; a second loop inside the first must not start.
bool runInProgress = false;

// The viewer reports a letter in lower case whatever the shift state, so the
// key event's text is what tells "K" and "P" apart from "k" and "p".
class CapitalLetterWatch : public QObject
{
public:
    bool capitalTyped = false;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress) {
            const QString text = static_cast<QKeyEvent *>(event)->text();
            capitalTyped = text.size() == 1 && text.at(0).isUpper();
        }
        return false;
    }
};

char waitForViewerKey()
{
    CapitalLetterWatch watch;
    qApp->installEventFilter(&watch);
    const char key = static_cast<char>(cv::waitKey(keyWaitMs) & 0xFF);
    qApp->removeEventFilter(&watch);
    return watch.capitalTyped ? 0 : key;
}

// Asked of Qt: cv::getWindowProperty throws once Destroy All Windows has run.
bool viewerWindowOpen()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget *window) {
        return window->objectName() == viewerWindowName && window->isVisible();
    });
}

// The selection is inverted only while the image is shown: a paused frame is
// shown again at every pass and must not alternate or keep old selections.
void showFrame(cv::Mat &frame)
{
    const cv::Rect selection = dragRect & cv::Rect(0, 0, frame.cols, frame.rows);
    if (!dragActive || selection.empty()) {
        cv::imshow(viewerWindowName, frame);
        return;
    }
    cv::Mat selected = frame(selection);
    cv::bitwise_not(selected, selected);
    cv::imshow(viewerWindowName, frame);
    cv::bitwise_not(selected, selected);
}

void playVideo(cv::VideoCapture &capture)
{
    cv::Mat frame;
    bool paused = false;
    for (;;) {
        if (!paused) {
            capture >> frame;
            if (frame.empty())
                return;
            trackFrame(frame);
        }
        showFrame(frame);
        const char key = waitForViewerKey();
        // A viewer closed by the user or by Destroy All Windows would come
        // back from the next imshow without the mouse handler.
        if (key == stopKey || !viewerWindowOpen())
            return;
        if (key == clearKey)
            trackerList.clear();
        else if (key == pauseKey)
            paused = !paused;
    }
}

void showError(const QString &text, const QString &details = QString())
{
    QMessageBox box;
    box.setText(text);
    box.setInformativeText(details);
    box.exec();
}

void runVideo(bool useCamera, const QString &path)
{
    cv::VideoCapture capture;
    if (useCamera)
        capture.open(cameraIndex);
    else
        capture.open(path.toUtf8().toStdString());
    if (!capture.isOpened()) {
        showError("Error : Can't open video source!");
        return;
    }
    cv::namedWindow(viewerWindowName, cv::WINDOW_NORMAL);
    cv::setMouseCallback(viewerWindowName, onViewerMouse, nullptr);
    playVideo(capture);
}

} // namespace

void trackFrame(cv::Mat &frame)
{
    setCurrentFrame(frame);
    for (int i = 0; i < trackerList.size(); ++i) {
        ObjectTracker &tracker = trackerList[i];
        if (tracker.step().boundingRect().area() <= 1)
            continue;
        cv::ellipse(frame, tracker.step(), overlayColour, overlayThickness, cv::LINE_AA);
        cv::rectangle(frame, tracker.step().boundingRect(), overlayColour, overlayThickness,
                      cv::LINE_AA, 0);
    }
}

void MainWindow::on_pushButton_2_pressed()
{
    if (runInProgress)
        return;
    const QScopedValueRollback<bool> running(runInProgress, true);
    // An exception passing through Qt's event handling would end the program.
    try {
        runVideo(form->checkBox->isChecked(), form->lineEdit->text());
    } catch (const std::exception &error) {
        showError("Error : Video processing failed!", QString::fromLocal8Bit(error.what()));
    }
}
