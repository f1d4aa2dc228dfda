#include "glyphs/board_face.h"

#include <glimm/ui_font.h>

#include <QStringList>

namespace glimm {

QFont BoardFace::font() const
{
    QFont font = family.isEmpty() ? UiFont() : QFont(family);
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

BoardFace BoardFace::chosenIn(const QFont& font)
{
    // A widget's font always has a family and weight, inherited from the application's:
    // only those set on it, or on a parent of it, choose the board's face.
    BoardFace face;
    const uint set = font.resolveMask();
    if ((set & (QFont::FamilyResolved | QFont::FamiliesResolved)) != 0) {
        face.family = font.families().value(0, font.family());
        if (face.family == UiFont().family()) {
            face.family.clear();
        }
    }
    if ((set & QFont::WeightResolved) != 0) {
        face.weight = font.weight();
    }
    return face;
}

} // namespace glimm
