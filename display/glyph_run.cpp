#include "glyph_run.h"

#include <QGlobalStatic>
#include <algorithm>

namespace glimm {

const TFontClass& GlyphRun::Append(TFontData data)
{
    const int start = records_.empty() ? FirstStart : records_.back().nextStart();
    return records_.emplace_back(std::move(data), start);
}

void GlyphRun::Advance()
{
    bool leftOutOfOrder = false;
    bool stillInside = false;
    for (TFontClass& record : records_) {
        record.setStart(record.Start() - ScrollStep);
        if (record.hasLeft()) {
            leftOutOfOrder |= stillInside;
        } else {
            stillInside = true;
        }
    }
    // Records placed by Append leave strictly in order, so those that have left are a
    // prefix and go without shifting the rest. Only a record moved by hand can leave
    // behind one still inside; then the rest of the run has to close up.
    while (!records_.empty() && records_.front().hasLeft()) {
        records_.pop_front();
    }
    if (leftOutOfOrder) {
        std::erase_if(records_, [](const TFontClass& record) { return record.hasLeft(); });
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
