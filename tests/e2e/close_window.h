#pragma once

// Asks an X window to close, as a window manager does when its close button is pressed:
// a WM_DELETE_WINDOW message. Kept apart because Xlib's macros clash with GoogleTest's
// names. Returns false when the display cannot be opened.
bool askWindowToClose(const char* display, unsigned long window);
