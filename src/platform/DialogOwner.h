#pragma once

#include <Qt>

class QWidget;

// The window that owns the program's own modal dialogs (prompts, message boxes). A dialog is
// kept above its owner; without one a window manager may put it behind a window of ours that
// stays on top.
namespace DialogOwner {

// The program's main window: the owner when no window of ours is active (the window manager
// need not activate a window re-created by a change of its flags). Cleared when it goes.
void setMainWindow(QWidget* window);

// The active window of ours, else the main window while shown, else none.
QWidget* owner();

// Flags that keep a dialog owned by `owner` above it: stays-on-top when the owner does.
Qt::WindowFlags aboveOwner(const QWidget* owner);

// Keeps `window` (a top-level child of `owner`) above its owner: stays-on-top when the owner
// does. A shown window stays shown.
void keepAbove(QWidget* window, const QWidget* owner);

// Shows `window` above `owner` inside the available area of the owner's screen: no larger than
// that area (frame included, taken to be the owner's until its own is known), centred over the
// owner the first time, moved back inside later. Raised and activated.
void showAbove(QWidget* window, const QWidget* owner);

} // namespace DialogOwner
