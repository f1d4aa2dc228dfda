#pragma once

#include <QStringView>

namespace glimm {

// Says, once a script for the process, that no installed face draws `cluster`, which the
// board shows as the replacement character instead: which Debian package would draw it,
// when one would and is not installed, or else the first character no face has. A warning in the logging category "glimm", which a host can turn off
// (QT_LOGGING_RULES="glimm.warning=false"). Nothing is said of what no face could
// draw: unassigned code points, private use, noncharacters, lone surrogates.
//
// Safe on any thread: glyphs are rendered on workers.
void noteMissingFace(QStringView cluster);

} // namespace glimm
