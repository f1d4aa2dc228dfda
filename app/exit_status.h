#pragma once

// The program's exit statuses, which every room that ends a run returns.
namespace glimm::app {

// A command line or input that is refused.
inline constexpr int UsageError = 2;
// A failure to do what was asked: no display, output not written.
inline constexpr int Failure = 1;

} // namespace glimm::app
