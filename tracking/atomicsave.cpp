#include "tracking/atomicsave.h"

#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace {

// Qt gives "Unknown error" for a write the system refused; the system's own
// reason is still in errno right after it.
QString reasonFor(const QSaveFile &file, int systemError)
{
    if (file.error() == QFileDevice::NoError)
        return "The writing was stopped.";
    if (file.error() == QFileDevice::WriteError && systemError != 0)
        return QString::fromLocal8Bit(std::strerror(systemError));
    return file.errorString();
}

} // namespace

QString saveAtomically(const QString &path, const std::function<bool(QIODevice &)> &write)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    errno = 0;
    // A full disk may refuse only the last, buffered bytes, which commit() does
    // not check: it would put the cut file in place of the old one.
    if (!write(file) || !file.flush()) {
        const QString reason = reasonFor(file, errno);
        file.cancelWriting();
        return reason;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}
