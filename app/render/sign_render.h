#pragma once

namespace glimm {
class TGlimmage;
}

namespace glimm::app {

struct RenderOptions;

// Writes the frames of `marquee`, made for the render (its text, look and size set, never
// shown), as `render` asks, and returns the exit status: 0; UsageError after one line on
// standard error when the output cannot be opened or the render would be too long;
// Failure after one line when writing it fails on the way. Needs a QApplication.
int WriteFrames(TGlimmage& marquee, const RenderOptions& render);

// From now on a signal that asks the program to end (Ctrl+C, a terminal gone, kill) ends
// a render in WriteFrames by taking back what it had written, and then ends the program
// as the signal would have.
void CatchEndingSignals();

} // namespace glimm::app
