#include "glyph_run.h"

#include <QGlobalStatic>

namespace glimm {

void GlyphRun::push(Entry entry)
{
    // The first record not yet settled always knows where it stands.
    if (settled_ == count()) {
        entry.position = entries_.empty() ? FirstStart + origin_ : positionAfter(entries_.back());
    }
    entries_.push_back(std::move(entry));
}

int GlyphRun::append(Glyph glyph)
{
    push({std::move(glyph), 0, {}, 0});
    settleAvailable();
    return static_cast<int>(entries_.back().position - origin_);
}

void GlyphRun::appendPending(GlyphKey key, int pitch)
{
    push({Glyph(), 0, std::move(key), pitch});
}

void GlyphRun::settle(int throughColumn)
{
    while (settled_ < count()) {
        Entry& entry = entries_[static_cast<std::size_t>(settled_)];
        if (entry.glyph.isNull() && source_.cached) {
            entry.glyph = source_.cached(entry.key);
        }
        if (entry.glyph.isNull()) {
            if (entry.position - origin_ > throughColumn || !source_.render) {
                return;
            }
            entry.glyph = source_.render(entry.key, entry.pitch);
        }
        // Settled for good: the key has done its work.
        entry.key = {};
        ++settled_;
        if (settled_ < count()) {
            entries_[static_cast<std::size_t>(settled_)].position = positionAfter(entry);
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
