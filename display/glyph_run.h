#pragma once

#include "glyph_record.h"

#include <QtGlobal>
#include <cstdint>
#include <deque>

namespace glimm {

// Run columns the whole run moves left on every animation step.
inline constexpr int ScrollStep = 2;
// The run column an empty run's first glyph starts on: one glyph's width in from the left.
inline constexpr int FirstStart = FontCols;

// The glyphs on the sign board, left to right: an owning list of records in run order,
// each record standing directly after the one before it.
//
// Records are placed only by append(), so the run stays in order and its glyphs leave on
// the left one after another. That lets a step move the whole run at once: the run keeps
// every record's position against its own origin and moves the origin, so a step costs
// the same for ten records as for millions.
class GlyphRun {
public:
    // Places a record for `data` after the last record (on FirstStart when the run is
    // empty) and appends it. Returns the run column it starts on.
    int append(TFontData data);

    // One animation step: every record moves ScrollStep columns left, and the records
    // whose last lit column has left on the left (Start + Width < 0) are destroyed.
    void advance();

    // True when the run holds fewer records than a text of `codeUnits` code units has
    // glyphs, so that another copy of the text is due.
    bool wantsCopyOf(qsizetype codeUnits) const noexcept { return count() < codeUnits; }

    qsizetype count() const noexcept { return static_cast<qsizetype>(entries_.size()); }
    bool isEmpty() const noexcept { return entries_.empty(); }

    // The record at `index` (0 is the leftmost) as it stands now.
    TFontClass operator[](qsizetype index) const
    {
        return recordOf(entries_[static_cast<std::size_t>(index)]);
    }

    void clear() noexcept { entries_.clear(); }

private:
    struct Entry {
        TFontData data;
        // Start + origin_ at the time of placing: fixed for the record's life.
        std::int64_t position;
    };

    TFontClass recordOf(const Entry& entry) const
    {
        return TFontClass(entry.data, static_cast<int>(entry.position - origin_));
    }

    bool hasLeft(const Entry& entry) const noexcept
    {
        return entry.position - origin_ + TFontClass::widthOf(entry.data) < 0;
    }

    std::deque<Entry> entries_;
    // How far the run has moved left since it was made, in run columns.
    std::int64_t origin_ = 0;
};

// The run that every marquee in the process shows and moves; made on first use.
GlyphRun& FontList();

} // namespace glimm
