#include "app/trackcommand.h"
#include "trackingfixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <opencv2/videoio.hpp>

namespace {

// This program links the batch command with neither Qt Widgets nor the window
// layer: that it builds at all shows the command needs neither. It runs the
// command in its own process, as a job scheduler's node runs it, and finds
// the disc in every row.
TEST(BatchCommand, TracksWithNoWindowLayerLinked)
{
    const QTemporaryDir directory;
    const MovingDisc red{redColour, {60, 80}, {260, 160}, 18};
    const int frames = 20;
    const QString clip = directory.filePath("clip.avi");
    {
        cv::VideoWriter writer(clip.toStdString(), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 25,
                               cv::Size(320, 240));
        for (int i = 0; i < frames; ++i)
            writer << discFrame(cv::Size(320, 240), {red}, i, frames);
    }
    const QString selections = directory.filePath("selections.csv");
    QFile selectionsFile(selections);
    ASSERT_TRUE(selectionsFile.open(QIODevice::WriteOnly));
    selectionsFile.write("tracker,frame,x,y,width,height\n7,0,38,58,44,44\n");
    selectionsFile.close();
    const QString output = directory.filePath("tracks.csv");
    const QStringList arguments = {"pellomira", "track",    clip,   "--selections",
                                   selections,  "--output", output, "--quiet"};
    ASSERT_EQ(runTrackCommand(arguments), 0);

    QFile table(output);
    ASSERT_TRUE(table.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = table.readAll().split('\n');
    ASSERT_EQ(lines.size(), frames + 2) << "a header, a row a frame, and the last line's end";
    for (int frame = 0; frame < frames; ++frame) {
        const QList<QByteArray> fields = lines[frame + 1].split(',');
        ASSERT_EQ(fields.size(), 11);
        EXPECT_EQ(fields[1], "7");
        EXPECT_EQ(fields[2].toInt(), frame);
        EXPECT_EQ(fields[4], "1") << "frame " << frame;
        const cv::Point centre = red.centreAt(frame, frames);
        EXPECT_NEAR(fields[5].toDouble(), centre.x, 3) << "frame " << frame;
        EXPECT_NEAR(fields[6].toDouble(), centre.y, 3) << "frame " << frame;
    }
}

} // namespace
