#pragma once

#include <QIcon>

// The tray's picture of the link: the program's icon drawn in the state's colours, so the
// state reads at a glance even at 16 pixels. Up: the heartbeat in green; down: the link broken
// by a cross on red; degraded: the heartbeat on amber; idle: a flat grey line.
namespace TrayStateIcon {

enum class State { Idle, Up, Down, Degraded };

// A new icon each call: keep it, the tray skips an icon object it already shows. badge > 0:
// a red disc in the top right corner with that count of targets down ("9+" beyond nine).
QIcon Make(State state, int badge = 0);

} // namespace TrayStateIcon
