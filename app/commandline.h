#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QTextStream;

// pellomira [FILE-OR-URL]: the video to play at once.

// Answers --help and --version on `out` before any window, and so any
// display, is needed. Gives the exit status when it answered.
std::optional<int> answerWithoutWindow(int &argc, char **argv, QTextStream &out);

// The video that the arguments name, once Qt has taken its own options; empty
// when they name none. Says on `errors` which further names are ignored, or
// what is wrong with the arguments, and then gives none.
std::optional<QString> videoToOpen(const QStringList &arguments, QTextStream &errors);
