#pragma once

#include <QString>
#include <functional>

class QIODevice;

// Writes the file beside `path` and puts it in place only once every byte is
// on disk, so that a write that fails or is stopped leaves an older file of
// that name whole and no part of the new one. `write` fills the file and gives
// false when the device refused it or the writing was stopped. Returns why
// the file was not written ("No space left on device"), or an empty string.
QString saveAtomically(const QString &path, const std::function<bool(QIODevice &)> &write);
