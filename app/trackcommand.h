#pragma once

#include <QStringList>

// pellomira track VIDEO --selections SEL.csv --output TRACKS.csv: tracks a
// video with saved selections and writes the table Save Tracks writes, with no
// display and no window.

// Whether the arguments ask for it: their first is "track".
bool isTrackCommand(int argc, char **argv);

// Runs it and gives the exit status: 0 when the table was written, 1 when an
// input or the output failed, 2 for wrong arguments, 128 and the signal's
// number when SIGINT or SIGTERM stopped it.
int runTrackCommand(int argc, char **argv);
// The same in a process of another program (a test, a benchmark): `arguments`
// as a command line gives them, the program's name first.
int runTrackCommand(const QStringList &arguments);
