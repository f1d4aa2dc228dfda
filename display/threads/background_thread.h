#pragma once

#include <functional>

namespace glimm {

// One thread of the process's for work the GUI thread need not wait for: working out the
// glyphs of a long text, letting go of what a long run held. Jobs run one after another,
// in the order they came, handed over by value under a std::mutex, so that
// ThreadSanitizer sees every hand-over. The thread starts with the first job, and every
// job has run before the application that queued it has gone, or the process has.
void RunInBackground(std::function<void()> job);

} // namespace glimm
