#include "playback/filedrops.h"

#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace {

// The first local file the drop holds; empty for none.
QString droppedFile(const QMimeData *data)
{
    for (const QUrl &url : data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return QString();
}

} // namespace

FileDrops::FileDrops(std::function<void(const QString &)> dropped, QObject *parent)
    : QObject(parent), dropped(std::move(dropped))
{
}

// Its children too: those that take drops of their own, such as a line edit,
// get them first.
void FileDrops::watch(QWidget *widget)
{
    widget->setAcceptDrops(true);
    QList<QWidget *> watched = widget->findChildren<QWidget *>();
    watched << widget;
    for (QWidget *each : watched) {
        each->removeEventFilter(this);
        each->installEventFilter(this);
    }
}

bool FileDrops::eventFilter(QObject *, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
        return false;
    auto *drop = static_cast<QDropEvent *>(event);
    const QString file = droppedFile(drop->mimeData());
    // Left to the widget, which refuses it unless it takes such drops itself.
    if (file.isEmpty())
        return false;
    drop->acceptProposedAction();
    if (type == QEvent::Drop)
        dropped(file);
    return true;
}
