#pragma once

namespace glimm::app {

// Opens /dev/null on any of standard input, output and error that the program was started
// without (`glimm <&-`), before anything else opens a file: the first file opened would
// take the number, and a display connection read as standard input, or a broker's socket
// written as standard error, breaks in ways nobody can see. Standard output is opened
// for reading, so that writing to it still fails.
void FillClosedStandardStreams();

} // namespace glimm::app
