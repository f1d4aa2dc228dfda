#pragma once

#include "glyph_cache.h"
#include "glyph_renderer.h"
#include "glyph_run.h"
#include "second_renderer.h"

#include <QString>
#include <deque>
#include <optional>
#include <vector>

namespace glimm {

// Turns code units into glyphs for the board without stalling it. A copy of a text whose
// new glyphs render quickly is rendered before it is appended, as it always was; a copy
// with more new glyphs than that is appended at once as pending records, and its glyphs
// are rendered in slices between animation steps, in run order, while the run settles
// each record as its glyph arrives. A record about to be seen is rendered at once (see
// GlyphRun::settle). Every glyph is rendered at the pitch of the copy that first asked
// for it, and cached for good: the frames are the ones an all-at-once rendering draws.
//
// Lives on the GUI thread, like the run and the cache. Rendering a batch uses a second
// thread for half of it, which it waits for: nothing is in flight once a call returns.
class GlyphFactory {
public:
    // Appends a copy of `text` to `run`, its new glyphs rendered at `pitch`.
    void appendCopy(const QString& text, int pitch, GlyphRun& run, GlyphCache& cache);

    // Renders one slice of the glyphs still to come into `cache` and settles `run` with
    // them. Returns whether any are left.
    bool renderSlice(GlyphRun& run, GlyphCache& cache);
    bool hasPending() const noexcept { return !queue_.empty(); }

    // `codeUnit` rendered at `pitch` now, into the cache unless it is already there.
    TFontData renderNow(char16_t codeUnit, int pitch, GlyphCache& cache);

    // The matrices of `codeUnits`, each rendered at `pitch`: half of them on a second
    // thread when there are several. Throws what rendering throws.
    std::vector<TFontData> renderAll(const std::vector<char16_t>& codeUnits, int pitch);

    // Lets go of the renderers and ends the second thread, as the application goes.
    void shutDown();

    // The most pixels of rasters rendered in one go on the GUI thread: a copy whose new
    // glyphs take more is rendered in slices of about this much.
    static constexpr qint64 PixelsAtOnce = qint64{60} * 960 * 960;

private:
    struct Request {
        char16_t codeUnit;
        int pitch;
    };
    // This thread's renderer, kept while glyphs are pending, so that a slice or a glyph
    // rendered at once does not make a raster of millions of pixels anew.
    GlyphRenderer& ownRenderer(int pitch);
    void releaseIdleRenderers();

    std::deque<Request> queue_;
    std::optional<GlyphRenderer> ownRenderer_;
    SecondRenderer second_;
    // The pitch a code unit was first asked for at, 0 while it has not been.
    std::vector<std::uint8_t> requestedPitch_ = std::vector<std::uint8_t>(0x10000);
};

// The factory the marquees of the process share, with FontList() and FontCache(): made
// on first use, when it also tells the run where pending glyphs come from.
GlyphFactory& Glyphs();

// Has the event loop render the process's pending glyphs, a slice at a time, until none
// are left. Does nothing when none are pending or slices are already on their way.
void RenderPendingInSlices();

} // namespace glimm
