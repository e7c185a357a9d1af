#include "playback/viewerkeys.h"

#include <Qt>
#include <utility>

namespace {

const std::pair<int, ViewerCommand> keyMap[] = {
    {27, ViewerCommand::Stop},
    {'k', ViewerCommand::RemoveAllTrackers},
    {'p', ViewerCommand::Pause},
    {'f', ViewerCommand::SwitchSpeed},
    {'x', ViewerCommand::RemoveTrackerUnderPointer},
    {'r', ViewerCommand::RelearnTrackerUnderPointer},
    {'c', ViewerCommand::DrawScaleLine},
    {'o', ViewerCommand::SetOrigin},
    {'w', ViewerCommand::MarkPlane},
    {'g', ViewerCommand::ShowPlots},
    {'t', ViewerCommand::SwitchLabels},
    {'.', ViewerCommand::NextFrame},
    {',', ViewerCommand::PreviousFrame},
    {Qt::Key_Right, ViewerCommand::JumpForward},
    {Qt::Key_Left, ViewerCommand::JumpBack},
    {Qt::Key_Home, ViewerCommand::FirstFrame},
};

} // namespace

std::optional<ViewerCommand> commandOfKey(int key)
{
    for (const auto &[mapped, command] : keyMap)
        if (mapped == key)
            return command;
    return std::nullopt;
}
