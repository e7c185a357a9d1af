#include "tracking/viewerwindow.h"

#include "tracking/regionselection.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>
#include <opencv2/highgui.hpp>

namespace {

const char viewerWindowName[] = "Corvallen";
// Small enough for any screen, large enough for the viewer's own tool bar.
const QSize smallestFittedViewer(320, 240);
const int gapToMainWindow = 8;
const int playingOverlayMs = 2000;

QPointer<QWidget> fittedViewer;
cv::Size fittedFrameSize;

enum Visibility
{
    OnScreen,
    AnyVisibility
};

// Asked of Qt: cv::getWindowProperty throws once Destroy All Windows has run.
QWidget *viewerWidget(Visibility visibility = OnScreen)
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    const auto found = std::find_if(windows.cbegin(), windows.cend(), [=](const QWidget *window) {
        return window->objectName() == viewerWindowName &&
               (visibility == AnyVisibility || window->isVisible());
    });
    return found == windows.cend() ? nullptr : *found;
}

void bringForward(QWidget *viewer)
{
    viewer->setWindowState(viewer->windowState() & ~Qt::WindowMinimized);
    viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

// The viewer reports a key typed while no run waited for it at the next wait;
// such a key was not meant for this run.
void discardStaleKeys()
{
    cv::waitKey(1);
}

// The tool bar and status bar above and below the image.
QSize viewerChrome(const QWidget *viewer)
{
    int height = 0;
    if (const auto *toolBar = viewer->findChild<QToolBar *>(); toolBar && toolBar->isVisible())
        height += toolBar->height();
    if (const auto *statusBar = viewer->findChild<QStatusBar *>();
        statusBar && statusBar->isVisible())
        height += statusBar->height();
    return QSize(0, height);
}

// The window manager may not have framed a new viewer yet; the main window's
// frame is the same kind.
QSize windowDecorations(const QWidget *viewer, const QWidget *beside)
{
    QSize decorations = viewer->frameGeometry().size() - viewer->size();
    if (beside)
        decorations = decorations.expandedTo(beside->frameGeometry().size() - beside->size());
    return decorations;
}

QRect availableArea(const QWidget *beside)
{
    const QScreen *screen = beside ? beside->screen() : QGuiApplication::primaryScreen();
    return screen->availableGeometry();
}

int overlapArea(const QRect &a, const QRect &b)
{
    const QRect common = a & b;
    return common.width() * common.height();
}

// Where a window of `size` (decorations included) stands clear of `anchor`:
// right of it, left, below or above, moved onto the screen; when none is
// clear, the one that covers least of it.
QPoint positionBeside(QSize size, const QRect &anchor, const QRect &available)
{
    const auto onScreen = [&](QPoint position) {
        const QRect room = available.adjusted(0, 0, 1 - size.width(), 1 - size.height());
        return QPoint(std::clamp(position.x(), room.left(), std::max(room.left(), room.right())),
                      std::clamp(position.y(), room.top(), std::max(room.top(), room.bottom())));
    };
    const QPoint candidates[] = {
        onScreen({anchor.right() + 1 + gapToMainWindow, anchor.top()}),
        onScreen({anchor.left() - gapToMainWindow - size.width(), anchor.top()}),
        onScreen({anchor.left(), anchor.bottom() + 1 + gapToMainWindow}),
        onScreen({anchor.left(), anchor.top() - gapToMainWindow - size.height()}),
    };
    return *std::min_element(std::begin(candidates), std::end(candidates), [&](QPoint a, QPoint b) {
        return overlapArea(QRect(a, size), anchor) < overlapArea(QRect(b, size), anchor);
    });
}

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

bool isPlaying(ViewerState state)
{
    return state == ViewerState::Playing || state == ViewerState::PlayingAtOwnSpeed ||
           state == ViewerState::PlayingAtFullSpeed || state == ViewerState::PlayingAsDelivered;
}

QString stateText(ViewerState state)
{
    switch (state) {
    case ViewerState::Playing:
        return "Playing. Drag around an object to follow it.";
    case ViewerState::PlayingAtOwnSpeed:
        return "Playing at the video's own speed. Press f for full speed.";
    case ViewerState::PlayingAtFullSpeed:
        return "Playing at full speed. Press f for the video's own speed.";
    case ViewerState::PlayingAsDelivered:
        return "Playing as fast as the source sends frames.";
    case ViewerState::Paused:
        return "Paused. Press p to resume.";
    case ViewerState::PausedWithNewTracker:
        return "Paused. The new tracker starts when you press p.";
    case ViewerState::Ended:
        return "The video has ended.";
    case ViewerState::StreamStopped:
        return "The stream stopped sending.";
    case ViewerState::Stopped:
        return "Stopped.";
    }
    return QString();
}

} // namespace

void openViewer()
{
    cv::namedWindow(viewerWindowName, cv::WINDOW_NORMAL);
    cv::setMouseCallback(viewerWindowName, onViewerMouse, nullptr);
    // A viewer that was closed is kept hidden by the window layer and used again.
    QWidget *viewer = viewerWidget(AnyVisibility);
    // The main window alone keeps the program running. When it closes, Qt
    // closes the viewer too, and a run in progress ends with it.
    viewer->setAttribute(Qt::WA_QuitOnClose, false);
    bringForward(viewer);
    discardStaleKeys();
}

void fitViewer(cv::Size frameSize, const QWidget *beside)
{
    QWidget *viewer = viewerWidget();
    if (!viewer || (viewer == fittedViewer && frameSize == fittedFrameSize))
        return;
    const QRect available = availableArea(beside);
    const QSize decorations = windowDecorations(viewer, beside);
    const QSize chrome = viewerChrome(viewer);
    QSize image(frameSize.width, frameSize.height);
    const QSize room = available.size() - decorations - chrome;
    if (image.width() > room.width() || image.height() > room.height())
        image.scale(room, Qt::KeepAspectRatio);
    const QSize size = (image + chrome).expandedTo(smallestFittedViewer);
    cv::resizeWindow(viewerWindowName, size.width(), size.height());
    if (beside) {
        const QPoint position =
            positionBeside(size + decorations, beside->frameGeometry(), available);
        cv::moveWindow(viewerWindowName, position.x(), position.y());
    }
    fittedViewer = viewer;
    fittedFrameSize = frameSize;
}

void showInViewer(const cv::Mat &image)
{
    cv::imshow(viewerWindowName, image);
}

bool viewerOpen()
{
    return viewerWidget() != nullptr;
}

char waitForViewerKey(int waitMs)
{
    CapitalLetterWatch watch;
    qApp->installEventFilter(&watch);
    // The window layer waits forever for 0.
    const char key = static_cast<char>(cv::waitKey(std::max(waitMs, 1)) & 0xFF);
    qApp->removeEventFilter(&watch);
    return watch.capitalTyped ? 0 : key;
}

void showViewerState(ViewerState state)
{
    QWidget *viewer = viewerWidget();
    if (!viewer)
        return;
    const std::string text = stateText(state).toStdString();
    cv::displayStatusBar(viewerWindowName, text);
    // Every state but playing stays over the image until the next; playing
    // goes after a moment, when the next frame is shown.
    cv::displayOverlay(viewerWindowName, text, isPlaying(state) ? playingOverlayMs : 0);
    // The window layer paints an overlay with the next image, and a paused or
    // ended run shows none.
    viewer->update();
}
