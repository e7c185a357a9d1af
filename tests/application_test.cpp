#include "fixtures.h"
#include "runfixtures.h"
#include "tracking/trackingstate.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {

const MovingDisc redDisc{redColour, {40, 80}, {280, 80}, 20};

// The failure box shown without blocking, if any.
QMessageBox *failureBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    return nullptr;
}

// Throws from its event handler. (A slot that throws under a single-shot timer
// would leak the timer: Qt's own code is not exception-safe, which is why the
// catch sits where Qt hands the event over.)
class ThrowingObject : public QObject
{
protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::User)
            throw std::runtime_error("thrown by a test object");
        return QObject::event(event);
    }
};

void throwFromAnEventHandler()
{
    static ThrowingObject thrower;
    QCoreApplication::postEvent(&thrower, new QEvent(QEvent::User));
}

// The viewer's own save command, given a file name whose extension the
// imaging library refuses: it throws from inside its menu action.
void saveViewerImageAsGif(const QString &path)
{
    answerModal<QFileDialog>([path](QFileDialog *dialog) {
        dialog->selectFile(path);
        static_cast<QDialog *>(dialog)->accept();
    });
    for (QAction *action : viewerWindow()->findChildren<QAction *>())
        if (action->text().startsWith("Save"))
            return action->trigger();
    ADD_FAILURE() << "the viewer has no save command";
}

using ApplicationTest = RunTest;

TEST_F(ApplicationTest, ExceptionsInEventHandlersAreShownAndTheRunGoesOn)
{
    const int frames = 40;
    QTemporaryDir directory;
    QStringList shown;
    const auto noteAndClose = [&shown] {
        QMessageBox *box = failureBox();
        ASSERT_NE(box, nullptr);
        shown << box->text() + " / " + box->informativeText();
        box->close();
    };
    RunScript script;
    script.afterFrames(2, throwFromAnEventHandler);
    script.afterMoment(noteAndClose);
    script.afterFrames(2, [&] { saveViewerImageAsGif(directory.filePath("view.gif")); });
    script.afterMoment(noteAndClose);
    run(writeDiscClip({redDisc}, frames));

    EXPECT_TRUE(script.finished());
    EXPECT_EQ(script.framesSeen(), frames) << "the run did not go on to the end";
    ASSERT_EQ(shown.size(), 2);
    for (const QString &text : shown)
        EXPECT_TRUE(text.startsWith("Error : The last action failed! / ")) << text.toStdString();
    EXPECT_TRUE(shown[0].contains("thrown by a test object")) << shown[0].toStdString();
    EXPECT_TRUE(shown[1].contains("file extension not recognized")) << shown[1].toStdString();
}

TEST_F(ApplicationTest, FailureBoxLeavesTheViewersKeysAndDragsWorking)
{
    QString stateAfterP;
    bool boxShown = false;
    // Through the window system, where a modal box would block them.
    const auto toViewer = [](QPoint imagePoint) {
        return viewerImage()->mapTo(viewerWindow(), imagePoint);
    };
    RunScript script;
    script.afterFrames(2, throwFromAnEventHandler);
    script.afterMoment([&] {
        boxShown = failureBox() != nullptr;
        QTest::keyClick(viewerWindow()->windowHandle(), 'p');
    });
    script.afterMoment([&] {
        stateAfterP = viewerStatus();
        QTest::mousePress(viewerWindow()->windowHandle(), Qt::LeftButton, {}, toViewer({20, 20}));
        QTest::mouseMove(viewerWindow()->windowHandle(), toViewer({60, 60}));
        QTest::mouseRelease(viewerWindow()->windowHandle(), Qt::LeftButton, {}, toViewer({60, 60}));
    });
    script.afterMoment([] {
        if (failureBox())
            failureBox()->close();
        pressEscapeInViewer();
    });
    run(writeDiscClip({redDisc}, 40));

    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(boxShown);
    EXPECT_EQ(stateAfterP, "Paused. Press p to resume.");
    EXPECT_EQ(trackerList.size(), 1) << "the drag did not reach the viewer";
}

TEST_F(ApplicationTest, ExceptionWhileNoRunIsGoingIsShown)
{
    throwFromAnEventHandler();
    QTest::qWait(20);
    QMessageBox *box = failureBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->informativeText().contains("thrown by a test object"));
    // A box without a title of its own is titled with the program's name.
    EXPECT_EQ(QGuiApplication::applicationDisplayName(), "Pellomira");
    box->close();
}

TEST_F(ApplicationTest, ClosingTheMainWindowEndsTheProgram)
{
    const int frames = 40;
    const QString clip = writeDiscClip({redDisc}, frames);
    struct Case
    {
        const char *name;
        bool duringRun;
    };
    for (const Case test : {Case{"during a run", true}, Case{"after a run", false}}) {
        window.show();
        RunScript script;
        if (test.duringRun)
            script.afterFrames(3, [this] { window.close(); });
        QTimer::singleShot(0, [&] {
            run(clip);
            if (!test.duringRun)
                window.close();
        });
        // Ends a program that would not stop, failing the test.
        QTimer::singleShot(20000, [] { QCoreApplication::exit(1); });
        EXPECT_EQ(QApplication::exec(), 0) << test.name;
        EXPECT_FALSE(viewerWindow() && viewerWindow()->isVisible()) << test.name;
        if (test.duringRun) {
            EXPECT_LT(script.framesSeen(), frames) << test.name;
        }
    }
}

} // namespace
