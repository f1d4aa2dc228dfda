#pragma once

#include "glyphs/glyph_key.h"
#include "glyphs/glyph_record.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <optional>

namespace glimm {

// Run columns the whole run moves left on every animation step.
inline constexpr int ScrollStep = 2;
// The run column an empty run's first glyph starts on: one glyph's width in from the left.
inline constexpr int FirstStart = FontCols;

// The glyphs on the sign board in the order they lead: an owning list of records in run
// order, each record standing directly after the one before it. Run columns count from
// the edge the run moves towards; which edge that is, is the business of whoever draws it.
//
// Records are placed only by append(), so the run stays in order and its glyphs leave on
// the left one after another. That lets a step move the whole run at once: the run keeps
// every record's position against its own origin and moves the origin, so a step costs
// the same for ten records as for millions.
//
// A record may be appended before its glyph is rendered (appendPending). Where a record
// stands depends on the widths of all before it, so records are settled in run order, each
// once its glyph is at hand; a record about to be seen or to leave is rendered at once.
// Either way a record ends where it would have stood had every glyph been rendered when
// it was appended: the same glyph, rendered at the same size, has the same cells.
class GlyphRun {
public:
    // Where the run finds the glyphs of pending records: `cached` answers with the
    // key's glyph or a null one; `render` renders it now at `pitch` (and caches it).
    struct Source {
        std::function<Glyph(const GlyphKey& key)> cached;
        std::function<Glyph(const GlyphKey& key, int pitch)> render;
    };
    void setSource(Source source) { source_ = std::move(source); }

    // Places a record for `data` after the last record (on FirstStart when the run is
    // empty) and appends it. Returns the run column it starts on, once it is settled.
    int append(Glyph glyph);
    // Appends a record whose glyph, `key` rendered at `pitch`, is still to come.
    void appendPending(GlyphKey key, int pitch);
    void appendPending(char16_t codeUnit, int pitch)
    {
        appendPending(GlyphKey{codeUnit, {}}, pitch);
    }

    // Where the next record appended stands, when not right after the one before it: `gap`
    // columns further on, and, with `atColumn`, on that run column as it is now or right of
    // it (on an empty run, exactly there). Taken by the next record appended after the
    // promised ones; a clear drops it.
    void placeNext(int gap, std::optional<int> atColumn);

    // Settles records in run order: each whose glyph is at hand, and, rendering them now,
    // each that starts at or left of run column `throughColumn`. Throws what rendering
    // throws; the records settled so far stay settled.
    void settle(int throughColumn);
    // Settles the records whose glyphs are at hand, rendering none.
    void settleAvailable() { settle(std::numeric_limits<int>::min()); }
    // How many records, from the first, are settled.
    qsizetype settledCount() const noexcept { return settled_; }

    // One animation step: every record moves `step` columns on (1 or 2), and the records
    // whose last lit column has left the board (Start + Width < 0) are destroyed.
    void advance(int step = ScrollStep);

    // True when the run holds fewer records than a copy of a text makes glyphs, so that
    // another copy of the text is due. Records promised count as held.
    bool wantsCopyOf(qsizetype glyphs) const noexcept { return count() + promised_ < glyphs; }

    // Records a long copy has still to append, a slice at a time (see GlyphFactory): they
    // count as the run's for wantsCopyOf and for the numbers of the records after them, so
    // nothing else is appended in their place. fulfil() as they are appended; a clear drops
    // the rest.
    void promise(qsizetype records) noexcept { promised_ += records; }
    void fulfil(qsizetype records) noexcept { promised_ -= std::min(records, promised_); }
    qsizetype promised() const noexcept { return promised_; }
    // The record number the next record appended after every promised one takes.
    std::uint64_t nextRecordNumber() const noexcept
    {
        return appended_ + static_cast<std::uint64_t>(promised_);
    }

    qsizetype count() const noexcept { return static_cast<qsizetype>(entries_.size()); }
    bool isEmpty() const noexcept { return entries_.empty(); }

    // The record at `index` (0 is the leftmost) as it stands now; settles the run through
    // it first, rendering what it must.
    TFontClass operator[](qsizetype index);

    // Records by the hundred thousand take a while to let go of: those of a long text go
    // with a thread of their own (see ReleaseElsewhere), no longer the run's.
    void clear();

    // Records ever appended, and ever gone (left, or cleared away): the run's records are
    // those numbered [goneCount(), appendedCount()) in that count, so whoever appended a
    // record can tell when it has left. The count starts anew after clearCount() changes.
    std::uint64_t appendedCount() const noexcept { return appended_; }
    std::uint64_t goneCount() const noexcept { return left_; }
    std::uint64_t clearCount() const noexcept { return clears_; }

private:
    // Kept small: a long text's run holds millions.
    struct Entry {
        Glyph glyph;
        // Start + origin_: fixed for the record's life, known once the record before it
        // is settled (or when it was appended to a run with every record settled).
        std::int64_t position;
    };
    // What a record not yet settled renders while its glyph is null.
    struct Pending {
        GlyphKey key;
        int pitch;
    };

    TFontClass recordOf(const Entry& entry) const
    {
        return TFontClass(entry.glyph, static_cast<int>(entry.position - origin_));
    }

    // Where the record after `entry` starts: for a code unit, right after its last lit
    // column.
    static std::int64_t positionAfter(const Entry& entry) noexcept
    {
        return entry.position + entry.glyph.columns();
    }

    bool hasLeft(const Entry& entry) const noexcept
    {
        return entry.position - origin_ + entry.glyph.reach() < 0;
    }

    void push(Glyph glyph, Pending pending);

    // How a record stands when placeNext asked for it: record number `record` (in the
    // appended count) is `gap` further on, and at `position` or beyond.
    struct Placement {
        std::uint64_t record;
        int gap;
        std::optional<std::int64_t> position;
    };
    // Where record number `record` stands: `natural`, right after the one before it (or
    // FirstStart on an empty run, `first`), unless a placement says otherwise.
    std::int64_t placed(std::uint64_t record, std::int64_t natural, bool first);
    // Where the record to be appended now stands, when every record before it is settled.
    std::int64_t nextPosition()
    {
        const std::int64_t natural =
            entries_.empty() ? FirstStart + origin_ : positionAfter(entries_.back());
        // Placements are rare: the copies of a text made by the million meet none.
        return placements_.empty() ? natural : placed(appended_, natural, entries_.empty());
    }

    std::deque<Entry> entries_;
    // Records [0, settled_) have their glyph and position; record settled_ its position.
    qsizetype settled_ = 0;
    // One for each record not yet settled, in run order: pending_[i] is record settled_ + i's.
    std::deque<Pending> pending_;
    // In record order; rare: one for each copy of a text spaced out.
    std::deque<Placement> placements_;
    // How far the run has moved left since it was made, in run columns.
    std::int64_t origin_ = 0;
    std::uint64_t appended_ = 0;
    std::uint64_t left_ = 0;
    std::uint64_t clears_ = 0;
    qsizetype promised_ = 0;
    Source source_;
};

// The run that every marquee in the process shows and moves; made on first use.
GlyphRun& FontList();

} // namespace glimm
