#pragma once

#include "glyph_record.h"

#include <QtGlobal>
#include <deque>

namespace glimm {

// Run columns the whole run moves left on every animation step.
inline constexpr int ScrollStep = 2;
// The run column an empty run's first glyph starts on: one glyph's width in from the left.
inline constexpr int FirstStart = FontCols;

// The glyphs on the sign board, left to right: an owning list of records in run order,
// each record standing directly after the one before it.
class GlyphRun {
public:
    using Records = std::deque<TFontClass>;

    // Places a record for `data` after the last record (on FirstStart when the run is
    // empty) and appends it.
    const TFontClass& Append(TFontData data);

    // One animation step: every record moves ScrollStep columns left, and the records
    // that have left on the left are destroyed.
    void Advance();

    // True when the run holds fewer records than a text of `codeUnits` code units has
    // glyphs, so that another copy of the text is due.
    bool wantsCopyOf(qsizetype codeUnits) const noexcept { return Count() < codeUnits; }

    qsizetype Count() const noexcept { return static_cast<qsizetype>(records_.size()); }
    bool isEmpty() const noexcept { return records_.empty(); }
    const TFontClass& operator[](qsizetype index) const { return records_[static_cast<std::size_t>(index)]; }
    TFontClass& operator[](qsizetype index) { return records_[static_cast<std::size_t>(index)]; }
    Records::const_iterator begin() const noexcept { return records_.begin(); }
    Records::const_iterator end() const noexcept { return records_.end(); }

    void Clear() noexcept { records_.clear(); }

private:
    Records records_;
};

// The run that every marquee in the process shows and moves; made on first use.
GlyphRun& FontList();

} // namespace glimm
