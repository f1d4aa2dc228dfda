#pragma once

namespace glimm {
class TGlimmage;
}

namespace glimm::app {

struct RenderOptions;

// Writes the frames of `marquee`, made for the render (its text, look and size set, never
// shown), as `render` asks, and returns the exit status: 0; UsageError after one line on
// standard error when the output cannot be opened or the render would be too long;
// Failure after one line when writing it fails on the way. Needs a QApplication. After
// CatchEndingSignals (ending_signal.h), a signal ends it by taking back what it had
// written, and then ends the program as the signal would have.
int WriteFrames(TGlimmage& marquee, const RenderOptions& render);

} // namespace glimm::app
