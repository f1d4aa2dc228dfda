#pragma once

namespace glimm {

// Keeps Qt's "OpenType support missing for ..." warnings, one for every script a face has
// no shaping tables for, off standard error: rendering every code unit of a text would
// print hundreds of them, and none says anything a user or a host can act on. Every other
// message goes on to the handler that was in place.
//
// Installs itself once per process. Call it on the GUI thread before any thread that
// renders glyphs starts (prepareRendering does), so that no rendering thread ever races
// the installation.
void filterFontWarnings();

// Sets up, once and on the calling thread, everything process-wide that rendering glyphs
// changes: the font warnings' filter and the sign-board face's substitutes. The library
// calls it on the GUI thread before it starts any thread that renders.
void prepareRendering();

} // namespace glimm
