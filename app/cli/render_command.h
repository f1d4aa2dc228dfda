#pragma once

#include <QByteArray>

namespace glimm::app {

struct StartOptions;

// Renders the sign as `options` ask (their render part set): a marquee with their text
// (the window's starting text when none) and look, written by WriteFrames, whose exit
// status it returns. Needs a QApplication; opens no window.
int RenderSign(const StartOptions& options);

// The program's whole run for a render: an application on Qt's offscreen platform, which
// needs no display, and RenderSign. `programName` is argv[0].
int RunRender(const QByteArray& programName, const StartOptions& options);

} // namespace glimm::app
