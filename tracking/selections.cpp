#include "tracking/selections.h"

#include "tracking/atomicsave.h"
#include "tracking/trackrecord.h"

#include <QIODevice>
#include <QStringList>
#include <unordered_set>

namespace {

const char header[] = "tracker,frame,x,y,width,height";

QString rowOf(const Selection &selection)
{
    const cv::Rect &rect = selection.rect;
    return QString("%1,%2,%3,%4,%5,%6\n")
        .arg(selection.tracker)
        .arg(selection.frame)
        .arg(rect.x)
        .arg(rect.y)
        .arg(rect.width)
        .arg(rect.height);
}

// A line of six whole numbers, a positive tracker, frame and size; or none,
// and `error` says why.
std::optional<Selection> selectionOf(const QString &line, QString &error)
{
    const QStringList fields = line.split(',');
    if (fields.size() != 6) {
        error = QString("%1 fields where 6 belong").arg(fields.size());
        return std::nullopt;
    }
    qlonglong values[6];
    for (int i = 0; i < 6; ++i) {
        bool number = false;
        values[i] = fields[i].trimmed().toLongLong(&number);
        if (!number || values[i] < INT32_MIN || values[i] > INT32_MAX) {
            error = QString("\"%1\" is not a whole number").arg(fields[i].trimmed());
            return std::nullopt;
        }
    }
    if (values[0] < 1 || values[1] < 0 || values[4] < 1 || values[5] < 1) {
        error = "the tracker must be 1 or more, the frame 0 or more and the size positive";
        return std::nullopt;
    }
    if (values[0] >= TrackRecord::trackerNumbers) {
        error = QString("tracker %1 is past the last number a table can hold, %2")
                    .arg(values[0])
                    .arg(TrackRecord::trackerNumbers - 1);
        return std::nullopt;
    }
    return Selection{int(values[0]), std::uint32_t(values[1]),
                     cv::Rect(int(values[2]), int(values[3]), int(values[4]), int(values[5]))};
}

} // namespace

QString saveSelections(const QString &path, const std::vector<Selection> &selections)
{
    QString text = QString(header) + "\n";
    for (const Selection &selection : selections)
        text += rowOf(selection);
    const QByteArray bytes = text.toUtf8();
    return saveAtomically(
        path, [&bytes](QIODevice &device) { return device.write(bytes) == bytes.size(); });
}

// Read whole: a pipe says it is at its end until its first bytes come.
std::optional<std::vector<Selection>> readSelections(QIODevice &device, QString &error)
{
    std::vector<Selection> selections;
    std::unordered_set<int> numbers;
    const QList<QByteArray> lines = device.readAll().split('\n');
    for (int lineNumber = 1; lineNumber <= lines.size(); ++lineNumber) {
        const QString line = QString::fromUtf8(lines[lineNumber - 1]).trimmed();
        if (line.isEmpty() || (lineNumber == 1 && line == header))
            continue;
        QString why;
        const std::optional<Selection> selection = selectionOf(line, why);
        const bool numberTaken = selection && !numbers.insert(selection->tracker).second;
        if (numberTaken)
            why = QString("tracker %1 is given twice").arg(selection->tracker);
        if (!selection || numberTaken) {
            error = QString("line %1: %2").arg(lineNumber).arg(why);
            return std::nullopt;
        }
        selections.push_back(*selection);
    }
    if (selections.empty()) {
        error = "it holds no selection";
        return std::nullopt;
    }
    return selections;
}
