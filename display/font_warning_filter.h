#pragma once

namespace glimm {

// Keeps Qt's "OpenType support missing for ..." warnings, one for every script a face has
// no shaping tables for, off standard error: rendering every code unit of a text would
// print hundreds of them, and none says anything a user or a host can act on. Every other
// message goes on to the handler that was in place. Installs itself once per process.
void filterFontWarnings();

} // namespace glimm
