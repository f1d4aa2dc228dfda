#pragma once

namespace glimm {

// Sets up, once and on the calling thread, everything process-wide that rendering glyphs
// changes. The library calls it on the GUI thread before it starts any thread that renders.
//
// - A message handler that keeps Qt's "OpenType support missing for ..." warnings, one for
//   every script a face has no shaping tables for, off standard error: rendering every
//   code unit of a text would print hundreds of them, and none says anything a user or a
//   host can act on. Every other message goes on to the handler that was in place.
// - The sign-board face's substitutes, a process-wide table that Qt fills lazily.
// - The board's face loaded once, which registers Qt's per-thread font caches.
void prepareRendering();

} // namespace glimm
