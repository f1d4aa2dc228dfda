#pragma once

#include <QByteArray>

namespace glimm::app {

struct StartOptions;

// Renders the sign as `options` ask (their render part set) and returns the exit status:
// 0; UsageError after one line on standard error when the output cannot be opened or the
// render would be too long; Failure after one line when writing it fails on the way. Needs a QApplication; opens no window.
int RenderSign(const StartOptions& options);

// The program's whole run for a render: an application on Qt's offscreen platform, which
// needs no display, and RenderSign. `programName` is argv[0].
int RunRender(const QByteArray& programName, const StartOptions& options);

} // namespace glimm::app
