#include "fixtures.h"
#include "runfixtures.h"
#include "tracking/regionselection.h"
#include "tracking/trackingstate.h"
#include "tracking/videoloop.h"

#include <QApplication>
#include <QGraphicsView>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>
#include <opencv2/highgui.hpp>

namespace {

const MovingDisc redDisc{redColour, {40, 80}, {280, 80}, 20};

// The image area of the viewer, which keeps the frame's aspect.
QSize shownImageSize()
{
    return viewerWindow()->findChild<QGraphicsView *>()->size();
}

// Counts the paint events that reach a widget.
class PaintCounter : public QObject
{
public:
    explicit PaintCounter(QWidget *widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

// Whether a window of `size` fits on the screen beside `anchor`, on any side.
bool roomBeside(const QRect &anchor, QSize size, const QRect &available)
{
    return available.right() - anchor.right() > size.width() ||
           anchor.left() - available.left() > size.width() ||
           available.bottom() - anchor.bottom() > size.height() ||
           anchor.top() - available.top() > size.height();
}

using ViewerWindowTest = RunTest;

TEST_F(ViewerWindowTest, KeysTypedIntoTheIdleViewerDoNothingToTheNextRun)
{
    const int frames = 12;
    const QString clip = writeDiscClip({redDisc}, frames);
    struct Case
    {
        const char *name;
        std::function<void()> type;
    };
    const Case cases[] = {{"ESC", [] { pressEscapeInViewer(); }},
                          {"p", [] { pressKeyInViewer('p'); }},
                          {"K", [] { pressKeyInViewer('K'); }}};
    for (const Case &test : cases) {
        run(clip);
        selectRegion(cv::Rect(10, 10, 30, 30));
        ASSERT_EQ(trackerList.size(), 1) << test.name;
        test.type();

        RunScript script;
        // Never due if the run stops or pauses at once.
        script.afterFrames(frames, [] {});
        run(clip);
        EXPECT_TRUE(script.finished()) << test.name;
        EXPECT_EQ(trackerList.size(), 1) << test.name;
        trackerList.clear();
    }
}

TEST_F(ViewerWindowTest, RunBringsTheViewerForwardFittedToTheFrameBesideTheMainWindow)
{
    window.move(0, 0);
    const QRect available = window.screen()->availableGeometry();
    struct Case
    {
        const char *name;
        cv::Size frame;
    };
    const Case cases[] = {{"small", {320, 240}},
                          {"wider than the screen", {available.width() * 2, 200}},
                          {"taller than the screen", {200, available.height() * 2}}};
    for (const Case &test : cases) {
        QWidget *active = nullptr;
        QSize image;
        QRect viewerFrame;
        RunScript script;
        script.afterFrames(1, [] {});
        script.afterMoment([&] {
            active = QApplication::activeWindow();
            image = shownImageSize();
            viewerFrame = viewerWindow()->frameGeometry();
            pressEscapeInViewer();
        });
        run(writeDiscClip({redDisc}, 20, test.frame));
        ASSERT_TRUE(script.finished()) << test.name;
        EXPECT_EQ(active, viewerWindow()) << test.name;
        EXPECT_TRUE(available.contains(viewerFrame)) << test.name;
        const QSize frame(test.frame.width, test.frame.height);
        // The view rounds the scaled image to whole pixels.
        EXPECT_NEAR(double(image.width()) / image.height(), double(frame.width()) / frame.height(),
                    double(frame.width()) / frame.height() /
                        std::min(image.width(), image.height()))
            << test.name;
        EXPECT_TRUE(image.width() == frame.width() || image.height() < frame.height()) << test.name;
        if (roomBeside(window.frameGeometry(), viewerFrame.size(), available)) {
            EXPECT_FALSE(viewerFrame.intersects(window.frameGeometry())) << test.name;
        }
        cv::destroyAllWindows();
    }
}

TEST_F(ViewerWindowTest, SizeGivenByTheUserIsKeptUntilTheFrameSizeChanges)
{
    const QString small = writeDiscClip({redDisc}, 3, {320, 240});
    run(small);
    viewerWindow()->resize(500, 420);
    viewerWindow()->showMinimized();
    window.activateWindow();

    run(small);
    EXPECT_EQ(viewerWindow()->size(), QSize(500, 420));
    EXPECT_FALSE(viewerWindow()->isMinimized());
    EXPECT_EQ(QApplication::activeWindow(), viewerWindow());

    run(writeDiscClip({redDisc}, 3, {200, 300}));
    EXPECT_EQ(shownImageSize(), QSize(200, 300));
}

TEST_F(ViewerWindowTest, StatusBarTellsPlayingSpeedPausedNewTrackerEndedAndStopped)
{
    playAtFullSpeed = false;
    const QString clip = writeDiscClip({redDisc}, 30);
    std::vector<QString> told;
    const auto note = [&told] { told.push_back(viewerStatus()); };
    RunScript script;
    script.afterFrames(1, note);
    script.afterFrames(0, [] { pressKeyInViewer('f'); });
    script.afterMoment(note);
    script.afterMoment([] { pressKeyInViewer('f'); });
    script.afterMoment(note);
    script.afterMoment([] { pressKeyInViewer('p'); });
    script.afterMoment(note);
    script.afterMoment([] { selectRegion(cv::Rect(10, 10, 30, 30)); });
    script.afterMoment(note);
    script.afterMoment([] { pressKeyInViewer('p'); });
    script.afterMoment(note);
    run(clip);
    note();
    RunScript stopped;
    // The first frame counted is the one the first run left.
    stopped.afterFrames(2, [] { pressEscapeInViewer(); });
    run(clip);
    note();

    EXPECT_TRUE(script.finished() && stopped.finished());
    EXPECT_EQ(told,
              std::vector<QString>({"Playing. Drag around an object to follow it.",
                                    "Playing at full speed. Press f for the video's own speed.",
                                    "Playing at the video's own speed. Press f for full speed.",
                                    "Paused. Press p to resume.",
                                    "Paused. The new tracker starts when you press p.",
                                    "Playing. Drag around an object to follow it.",
                                    "The video has ended.", "Stopped."}));
}

TEST_F(ViewerWindowTest, PausedImageIsShownAgainOnlyWhenTheSelectionChanges)
{
    std::unique_ptr<PaintCounter> counter;
    int stillPaints = -1;
    RunScript script;
    script.afterFrames(2, [] { pressKeyInViewer('p'); });
    script.afterMoment([&] { counter = std::make_unique<PaintCounter>(viewerImage()); });
    script.afterMoment([&] {
        stillPaints = counter->paints;
        onViewerMouse(cv::EVENT_LBUTTONDOWN, 10, 10, 0, nullptr);
        onViewerMouse(cv::EVENT_MOUSEMOVE, 50, 50, 0, nullptr);
    });
    script.afterMoment([] { pressEscapeInViewer(); });
    run(writeDiscClip({redDisc}, 20));
    EXPECT_TRUE(script.finished());
    EXPECT_EQ(stillPaints, 0);
    EXPECT_GT(counter->paints, 0) << "the drag was not shown";
}

} // namespace
