#pragma once

#include <QFont>
#include <QString>
#include <compare>

namespace glimm {

// The face a board draws its glyphs in first, before the faces made for a text's script
// stand in: a family and a weight. The board's own is UiFont(), bold; a host may choose
// another (a condensed face for a narrow sign, a Nastaliq face for Urdu).
struct BoardFace {
    // Empty for UiFont()'s family.
    QString family;
    int weight = QFont::Bold;

    bool isBoards() const noexcept { return family.isEmpty() && weight == QFont::Bold; }
    // The face at no particular size.
    QFont font() const;

    // What a host set on its font: its family and weight where it set them, the board's
    // own where it did not.
    static BoardFace chosenIn(const QFont& font);

    friend bool operator==(const BoardFace&, const BoardFace&) = default;
    friend std::strong_ordering operator<=>(const BoardFace& a, const BoardFace& b)
    {
        if (const auto byFamily = QString::compare(a.family, b.family); byFamily != 0) {
            return byFamily < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        }
        return a.weight <=> b.weight;
    }
};

} // namespace glimm
