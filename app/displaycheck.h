#pragma once

// Lets the widget application start where there is no display (a server reached over SSH, a
// container): when no Qt platform was chosen and neither an X11 nor a Wayland display is set, the
// "offscreen" platform is chosen. Must run before the application object is created.
// @return true when no display is available.
bool chooseOffscreenWithoutDisplay(int argc, char **argv);

// Outside a login session (a container, a service, root over su) no runtime folder is set, and Qt
// warns on every start before it falls back to /tmp/runtime-USER. Name that same folder up front so
// that a command-line run prints only its own messages.
void setDefaultRuntimeDirectory();
