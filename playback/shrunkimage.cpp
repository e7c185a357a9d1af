#include "playback/shrunkimage.h"

#include "playback/positionslider.h"

#include <QAction>
#include <QGraphicsView>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QShortcut>
#include <QStatusBar>
#include <QStringList>
#include <algorithm>
#include <opencv2/imgproc.hpp>

namespace {

const char shrunkImageName[] = "pellomiraShrunkImage";
// The window layer's nearest pixels keep a 2-pixel line whole down to half size.
const int smallestShrink = 2;
// As the layer tells a zoom, and the keys it resets the zoom with.
const QString zoomMessage = "Zoom: ";
const QString zoomOneMessage = "Zoom: 100%";
// The layer's tip for it, and the one the viewer gives it instead.
const QStringList zoomResetTips = {"Zoom x1", "Zoom \u00d71"};
const QKeySequence zoomResetKey(Qt::CTRL | Qt::Key_Z);

// How many times the image is larger than the view, in whole times.
int wholeShrink(cv::Size image, QSize view)
{
    if (view.isEmpty())
        return 1;
    return std::min(image.width / view.width(), image.height / view.height());
}

} // namespace

ShrunkImage *ShrunkImage::over(QGraphicsView *view, QWidget *viewer)
{
    if (auto *existing = view->viewport()->findChild<ShrunkImage *>(shrunkImageName))
        return existing;
    return new ShrunkImage(view, viewer);
}

ShrunkImage::ShrunkImage(QGraphicsView *view, QWidget *viewer) : QWidget(view->viewport())
{
    setObjectName(shrunkImageName);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(view->viewport()->rect());
    view->viewport()->installEventFilter(this);
    followZoom(viewer);
    hide();
}

// The layer tells every zoom but the reset in its status bar.
void ShrunkImage::followZoom(QWidget *viewer)
{
    auto *statusBar = viewer->findChild<QStatusBar *>();
    if (statusBar) {
        readout = pixelReadoutIn(statusBar);
        connect(statusBar, &QStatusBar::messageChanged, this, [this](const QString &message) {
            if (message.startsWith(zoomMessage))
                setZoomed(message != zoomOneMessage);
        });
    }
    // The zoom told before the reset is gone with it, so that the same zoom
    // told again is told afresh.
    const auto reset = [this, statusBar = QPointer<QStatusBar>(statusBar)] {
        setZoomed(false);
        if (statusBar)
            statusBar->clearMessage();
    };
    for (QAction *action : viewer->findChildren<QAction *>())
        if (std::any_of(zoomResetTips.cbegin(), zoomResetTips.cend(),
                        [&](const QString &tip) { return action->toolTip().startsWith(tip); }))
            connect(action, &QAction::triggered, this, reset);
    for (QShortcut *shortcut : viewer->findChildren<QShortcut *>())
        if (shortcut->key() == zoomResetKey)
            connect(shortcut, &QShortcut::activated, this, reset);
}

// The layer's view beneath is not painted, which would cost a 4K frame a few
// milliseconds and show nothing; the pixel under the pointer, which the layer
// tells as it paints its view, would be stale meanwhile, and is not shown.
void ShrunkImage::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    if (readout)
        readout->setVisible(!visible);
}

void ShrunkImage::setZoomed(bool zoomedIn)
{
    zoomed = zoomedIn;
    setVisible(!zoomed && !shrunk.empty());
}

void ShrunkImage::showImage(const cv::Mat &bgr)
{
    imageSize = bgr.size();
    if (wholeShrink(imageSize, size()) < smallestShrink || bgr.type() != CV_8UC3) {
        shrunk.release();
        hide();
        return;
    }
    cv::resize(halvedWhileTwiceTheView(bgr), lastStep, cv::Size(width(), height()), 0, 0,
               cv::INTER_LINEAR);
    // Four bytes a pixel, which Qt paints without converting each pixel itself.
    cv::cvtColor(lastStep, shrunk, cv::COLOR_BGR2RGBA);
    setZoomed(zoomed);
    update();
}

// Halving by interpolation averages each two by two pixels, faster than the
// library's averaging; the last step, by less than half, loses no line.
cv::Mat ShrunkImage::halvedWhileTwiceTheView(const cv::Mat &bgr)
{
    cv::Mat level = bgr;
    for (std::size_t i = 0; level.cols >= 2 * width() && level.rows >= 2 * height(); ++i) {
        if (halved.size() <= i)
            halved.emplace_back();
        // An odd last row or column, less than a pixel on screen, is left out.
        const cv::Size half(level.cols / 2, level.rows / 2);
        cv::resize(level(cv::Rect(cv::Point(), half * 2)), halved[i], half, 0, 0, cv::INTER_LINEAR);
        level = halved[i];
    }
    return level;
}

void ShrunkImage::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage image(shrunk.data, shrunk.cols, shrunk.rows, int(shrunk.step),
                       QImage::Format_RGBX8888);
    painter.drawImage(rect(), image);
}

// The image shrunk for the old size does for the new one until the next
// image, unless the view has grown to show the image well by itself.
bool ShrunkImage::eventFilter(QObject *, QEvent *event)
{
    if (event->type() != QEvent::Resize)
        return false;
    const QSize viewSize = static_cast<QResizeEvent *>(event)->size();
    setGeometry(QRect(QPoint(), viewSize));
    if (wholeShrink(imageSize, viewSize) < smallestShrink) {
        shrunk.release();
        hide();
    }
    return false;
}
