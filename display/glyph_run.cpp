#include "glyph_run.h"

#include <QGlobalStatic>

namespace glimm {

int GlyphRun::append(TFontData data)
{
    const std::int64_t position =
        entries_.empty() ? FirstStart + origin_
                         : entries_.back().position + TFontClass::widthOf(entries_.back().data) + 1;
    entries_.push_back({std::move(data), position});
    return static_cast<int>(position - origin_);
}

void GlyphRun::advance()
{
    origin_ += ScrollStep;
    // In run order, each record's last lit column stands right of the one before it, so
    // the records that have left are always the first ones.
    while (!entries_.empty() && hasLeft(entries_.front())) {
        entries_.pop_front();
    }
}

namespace {
Q_GLOBAL_STATIC(GlyphRun, processRun)
}

GlyphRun& FontList()
{
    return *processRun;
}

} // namespace glimm
