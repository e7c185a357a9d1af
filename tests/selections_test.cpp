/*
 * Checks the text form of a run's edits in both directions: saving to a file and comparing its
 * exact bytes, then parsing those bytes back into equal edits. A second test parses a table
 * without the action column. Saving reports failure as a non-empty string, while reading gives no
 * value and fills in the error text.
 */
#include "tracking/selections.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The selections file is the list of a run's edits; files written before it
// had an action column still load.

namespace {

std::optional<std::vector<Selection>> readText(const QByteArray &text, QString &error)
{
    // QBuffer works on a byte array it does not own and cannot take a const one, so the copy must
    // outlive the buffer.
    QByteArray bytes = text;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    return readSelections(buffer, error);
}

} // namespace

// Found by argument-dependent lookup, beside Selection.
bool operator==(const Selection &a, const Selection &b)
{
    return a.tracker == b.tracker && a.frame == b.frame && a.rect == b.rect && a.action == b.action;
}

TEST(SelectionsTest, EditsAreSavedWithTheirActionsAndReadBackAsTheyWere)
{
    // Two trackers' edits are interleaved by frame, so a reader that grouped them by tracker would
    // fail the comparison of order.
    const std::vector<Selection> edits = {
        {3, 0, {10, 20, 30, 40}, EditAction::Learn},
        {4, 5, {50, 60, 20, 20}, EditAction::Learn},
        {3, 212, {70, 80, 25, 35}, EditAction::Relearn},
        {4, 250, {}, EditAction::Remove},
    };
    const QTemporaryDir directory;
    const QString path = directory.filePath("selections.csv");
    ASSERT_EQ(saveSelections(path, edits), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // A removal's rectangle is left empty, which pandas reads as missing.
    EXPECT_EQ(text, "tracker,frame,x,y,width,height,action\n"
                    "3,0,10,20,30,40,learn\n"
                    "4,5,50,60,20,20,learn\n"
                    "3,212,70,80,25,35,relearn\n"
                    "4,250,,,,,remove\n");
    QString error;
    const std::optional<std::vector<Selection>> read = readText(text, error);
    ASSERT_TRUE(read) << error.toStdString();
    EXPECT_TRUE(*read == edits);
}

TEST(SelectionsTest, FileOfOneLearningATrackerWithoutTheActionColumnStillLoads)
{
    QString error;
    const std::optional<std::vector<Selection>> read =
        readText("tracker,frame,x,y,width,height\n1,31,625,262,32,38\n2,40,10,10,5,5\n", error);
    ASSERT_TRUE(read) << error.toStdString();
    // Without an action column, each row counts as learning.
    const std::vector<Selection> expected = {{1, 31, {625, 262, 32, 38}, EditAction::Learn},
                                             {2, 40, {10, 10, 5, 5}, EditAction::Learn}};
    EXPECT_TRUE(*read == expected);
}
