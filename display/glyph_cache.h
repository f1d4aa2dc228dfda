#pragma once

#include <glimm/cell_matrix.h>

#include <vector>

namespace glimm {

// The matrices of the characters rendered so far, one slot for each UTF-16 code unit.
//
// A slot is filled once, by the first rendering of its character, and never replaced:
// whatever size the marquee had then, that matrix serves for the life of the process.
class GlyphCache {
public:
    GlyphCache();

    // The slot's matrix, or a null TFontData while the character has not been rendered.
    const TFontData& operator[](char16_t codeUnit) const { return slots_[codeUnit]; }

    // Fills an empty slot; a slot already filled keeps its matrix.
    void store(char16_t codeUnit, const TFontData& data);

private:
    std::vector<TFontData> slots_;
};

// The cache that every marquee in the process shares; made on first use.
GlyphCache& FontCache();

} // namespace glimm
