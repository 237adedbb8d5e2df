#pragma once

#include <QIcon>

// The tray's picture of the link: the program's icon drawn in the state's colours, so the
// state reads at a glance even at 16 pixels. Up: the heartbeat in green; down: the link broken
// by a cross on red; idle: a flat grey line.
namespace TrayStateIcon {

enum class State { Idle, Up, Down };

// A new icon each call: keep it, the tray skips an icon object it already shows.
QIcon Make(State state);

} // namespace TrayStateIcon
