#pragma once

#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <opencv2/core.hpp>
#include <vector>

class QGraphicsView;

// The window layer shows an image larger than its view by taking every nth
// pixel, which breaks thin lines into faint dashes. Laid over the layer's
// view while that is at x1 and at most half the image's size, this shows the
// image scaled down by averaging instead. The image the layer holds is the
// same; mouse events pass through to it.
class ShrunkImage : public QWidget
{
public:
    // The one over `view`, made the first time; `viewer` is the window around it.
    static ShrunkImage *over(QGraphicsView *view, QWidget *viewer);

    // Each image the layer is given.
    void showImage(const cv::Mat &bgr);

    void setVisible(bool visible) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ShrunkImage(QGraphicsView *view, QWidget *viewer);

    void followZoom(QWidget *viewer);
    cv::Mat halvedWhileTwiceTheView(const cv::Mat &bgr);
    void setZoomed(bool zoomedIn);

    cv::Size imageSize;
    // Each halving's buffer, kept for the next image.
    std::vector<cv::Mat> halved;
    cv::Mat lastStep;
    // At the view's size, as RGBX; scaled to fit only until the next image
    // after a resize.
    cv::Mat shrunk;
    bool zoomed = false;
    QPointer<QLabel> readout;
};
