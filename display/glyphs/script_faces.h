#pragma once

#include <QFont>
#include <QStringView>

namespace glimm {

// `font` with the Noto face made for the script of `text` after the board's own faces, when
// one is installed: a character the board's faces lack is then drawn by a face that shapes
// its script, before any other face fontconfig would reach for (FreeSans draws Devanagari
// conjuncts with RA broken, their virama showing). Characters the board's faces have keep
// them. The script is the first one `text` names (not Common or Inherited), or else the
// first one `context` names: a danda takes the face of the word it ends. Latin, Greek,
// Cyrillic and the CJK scripts, whose faces fontconfig picks well by language, get none.
//
// Safe on any thread; each script's face is looked for once a process.
QFont WithFaceForScriptOf(const QFont& font, QStringView text, QStringView context = {});

// The installed Noto face made for the script of `text` (as WithFaceForScriptOf finds it),
// whatever the script; empty when none is installed.
QString FaceForScriptOf(QStringView text, QStringView context = {});

} // namespace glimm
