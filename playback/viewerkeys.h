#pragma once

#include <optional>

// The keys of the video window and what each asks of a run. A key comes as
// the viewer's key wait gives it: its character (27 for ESC), or Qt's key code
// for the arrow keys and Home.
enum class ViewerCommand
{
    Stop,
    RemoveAllTrackers,
    Pause,
    SwitchSpeed,
    RemoveTrackerUnderPointer,
    RelearnTrackerUnderPointer,
    DrawScaleLine,
    SetOrigin,
    MarkPlane,
    ShowPlots,
    SwitchLabels,
    NextFrame,
    PreviousFrame,
    JumpForward,
    JumpBack,
    FirstFrame
};

// What the key asks; none for a key that does nothing.
std::optional<ViewerCommand> commandOfKey(int key);
