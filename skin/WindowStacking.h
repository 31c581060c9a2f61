#pragma once

#include "platform/MessageBus.h"

class QWidget;

// Keeping one program's window above another program's window. On X11 the owner's native
// window (published with its bus handle) becomes the transient parent of ours: the window
// manager then keeps ours above it, moves it to the owner's desktop and lets other programs'
// windows cover both, as an owned window should. Where the owner has no X11 ID (Wayland, the
// offscreen platform, a program that published none) the only hint every desktop honours is
// keep-above, so a window with an owner is kept above all windows there.
namespace skin {

enum class StackMode {
  Free,            // no owner, not topmost: an ordinary window
  KeepAbove,       // above all windows (topmost asked for, or an owner without an X11 ID)
  AboveOwner,      // transient for the owner's X11 window
  AboveOwnerOnTop  // both: transient for the owner and above all windows
};

// The X11 window ID of a top-level widget (its native window is made when missing); 0 on any
// other platform.
quint64 X11WindowId(QWidget* window);

// Applies the hints for `window` (a top-level widget, shown or not) with the owner's bus handle
// (0: none) and the topmost flag. Call again whenever the owner or the flag change; the hints
// are changed without hiding the window.
StackMode StackOverOwner(QWidget* window, hv::WindowHandle owner, bool topMost);

// Keeps the bus window's published native window ID (BusWindow::SetNativeWindowId) equal to the
// widget's X11 window ID from now on, also when the native window is made anew. The bus window
// must outlive the widget or be closed first (it is looked at through a guard).
void PublishNativeWindowId(QWidget* window, hv::BusWindow* bus);

// For log lines.
const char* StackModeName(StackMode mode);

}  // namespace skin
