#pragma once

namespace glimm::app {

// A signal that asks the program to end (Ctrl+C, a terminal gone, kill), caught while a
// render runs, so that the render unwinds and takes back what it had written first. A
// write that waits on a reader is interrupted by it too: the handlers do not restart it.
void CatchEndingSignals();
// The signal caught, or 0.
int CaughtEndingSignal();

// Thrown where a caught signal stops a render.
struct RenderInterrupted {};

} // namespace glimm::app
