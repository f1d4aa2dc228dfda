#include "glyphs/glyph_run.h"

#include "threads/release_elsewhere.h"

#include <QGlobalStatic>
#include <algorithm>

namespace glimm {

namespace {
// Fewer records than this are let go of at once, on the thread that clears them.
constexpr std::size_t LongRunRecords = 32 * 1024;
} // namespace

void GlyphRun::placeNext(int gap, std::optional<int> atColumn)
{
    std::optional<std::int64_t> position;
    if (atColumn) {
        position = *atColumn + origin_;
    }
    placements_.push_back({nextRecordNumber(), gap, position});
}

void GlyphRun::clear()
{
    if (entries_.size() >= LongRunRecords) {
        ReleaseElsewhere(std::exchange(entries_, {}));
        ReleaseElsewhere(std::exchange(pending_, {}));
    }
    entries_.clear();
    pending_.clear();
    placements_.clear();
    settled_ = 0;
    promised_ = 0;
    left_ = appended_;
    ++clears_;
}

std::int64_t GlyphRun::placed(std::uint64_t record, std::int64_t natural, bool first)
{
    while (!placements_.empty() && placements_.front().record < record) {
        placements_.pop_front();
    }
    if (placements_.empty() || placements_.front().record != record) {
        return natural;
    }
    const Placement placement = placements_.front();
    placements_.pop_front();
    if (first) {
        return placement.position.value_or(natural);
    }
    return std::max(natural + placement.gap,
                    placement.position.value_or(std::numeric_limits<std::int64_t>::min()));
}

void GlyphRun::push(Glyph glyph, Pending pending)
{
    // The first record not yet settled always knows where it stands.
    const std::int64_t position = settled_ == count() ? nextPosition() : 0;
    entries_.push_back({std::move(glyph), position});
    pending_.push_back(std::move(pending));
    ++appended_;
}

int GlyphRun::append(Glyph glyph)
{
    if (settled_ == count() && !glyph.isNull()) {
        // Settled as it comes: the way a copy of cached glyphs is made, by the million.
        const std::int64_t position = nextPosition();
        entries_.push_back({std::move(glyph), position});
        ++settled_;
        ++appended_;
        return static_cast<int>(position - origin_);
    }
    push(std::move(glyph), {});
    settleAvailable();
    return static_cast<int>(entries_.back().position - origin_);
}

void GlyphRun::appendPending(GlyphKey key, int pitch)
{
    push(Glyph(), {std::move(key), pitch});
}

void GlyphRun::settle(int throughColumn)
{
    while (settled_ < count()) {
        Entry& entry = entries_[static_cast<std::size_t>(settled_)];
        const Pending& pending = pending_.front();
        if (entry.glyph.isNull() && source_.cached) {
            entry.glyph = source_.cached(pending.key);
        }
        if (entry.glyph.isNull()) {
            if (entry.position - origin_ > throughColumn || !source_.render) {
                return;
            }
            entry.glyph = source_.render(pending.key, pending.pitch);
        }
        // Settled for good: the key has done its work.
        pending_.pop_front();
        ++settled_;
        if (settled_ < count()) {
            const std::int64_t natural = positionAfter(entry);
            entries_[static_cast<std::size_t>(settled_)].position =
                placements_.empty()
                    ? natural
                    : placed(left_ + static_cast<std::uint64_t>(settled_), natural, false);
        }
    }
}

void GlyphRun::advance(int step)
{
    Q_ASSERT(step >= 1 && step <= ScrollStep);
    // A record can leave on this step only from run column 0 or left of it: it must be
    // settled to know whether it does.
    settle(0);
    origin_ += step;
    // In run order, each record's last lit column stands right of the one before it, so
    // the records that have left are always the first ones.
    while (settled_ > 0 && hasLeft(entries_.front())) {
        entries_.pop_front();
        --settled_;
        ++left_;
    }
}

TFontClass GlyphRun::operator[](qsizetype index)
{
    if (index >= settled_) {
        settle(std::numeric_limits<int>::max());
    }
    return recordOf(entries_[static_cast<std::size_t>(index)]);
}

namespace {
Q_GLOBAL_STATIC(GlyphRun, processRun)
}

GlyphRun& FontList()
{
    return *processRun;
}

} // namespace glimm
