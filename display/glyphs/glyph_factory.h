#pragma once

#include "glyphs/glyph_cache.h"
#include "glyphs/glyph_keys.h"
#include "glyphs/glyph_renderer.h"
#include "glyphs/glyph_run.h"
#include "glyphs/glyph_workers.h"
#include "threads/gui_inbox.h"

#include <QHash>
#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

class QTimer;

namespace glimm {

// Turns code units and clusters into glyphs for the board without ever holding it up. A copy of a
// text is appended at once; the glyphs it meets for the first time become pending records, rendered
// by a pool of worker threads and handed back by value to the GUI thread, whose event loop takes
// them in between steps and paints; there the run settles each record, in order, as its glyph
// arrives. The GUI thread renders a glyph itself only when its record is about to be seen and the
// glyph has still not arrived (see GlyphRun::settle). Every glyph is rendered at the pitch of the
// copy that first asked for it and cached, so the frames are those of rendering every glyph the
// moment its copy was appended (a glyph the cache let go is rendered again, at the pitch of the
// copy that brings it back).
//
// Lives on the GUI thread, like the run and the cache; so do its results. Workers run
// only while an application does: they stop as it goes, and glyphs they had not finished
// are asked for again under the next application.
class GlyphFactory {
public:
    // Renders in `face`.
    GlyphFactory(GlyphRun& run, GlyphCache& cache, const BoardFace& face = {});
    GlyphFactory(const GlyphFactory&) = delete;
    GlyphFactory& operator=(const GlyphFactory&) = delete;
    ~GlyphFactory();

    const BoardFace& face() const noexcept { return face_; }

    // Appends a copy of a text, as GlyphKeysOf makes its glyphs, to `run` (the shared run,
    // or one added by addRun); its new glyphs are rendered at `pitch`: by the workers once
    // a session runs (see ensureSession), otherwise when they are seen.
    //
    // A copy longer than a slice is appended a slice at a time, the first now and the rest
    // in turns of the event loop (and at each appendSlice()), promised to the run meanwhile;
    // a copy for a run that still has one coming is appended after it.
    void appendCopy(GlyphRun& run, GlyphKeys glyphs, int pitch);
    // Appends the next slice of the copies still coming, if any: a marquee's step calls it,
    // so that a run moved by steps alone, with no event loop, still gets the whole copy.
    void appendSlice();
    // Records appended at once, or in one turn of the event loop.
    static constexpr std::size_t SliceRecords = 32 * 1024;

    // A run of a marquee's own, beside the shared one: it finds its glyphs where the
    // shared run does, and its pending records settle as they arrive, until it is removed
    // (before it is destroyed).
    void addRun(GlyphRun& run);
    // Drops the copies still coming to `run`, too.
    void removeRun(GlyphRun& run);

    // `key` rendered at `pitch` now, on this thread, into the cache unless it is there.
    Glyph renderNow(const GlyphKey& key, int pitch);

    // The glyph a record of `key` appended now at `pitch` gets: the cached one, or the one
    // rendered now at the pitch the key was first asked for at.
    Glyph glyphOf(const GlyphKey& key, int pitch)
    {
        const int asked = requestedPitch(key);
        return renderNow(key, asked != 0 ? asked : pitch);
    }
    // A pass over a text's glyphs that appends no copy (one that measures it) is about to
    // use them: from now on they are what the cache keeps longest, as a copy's are.
    void beginPass() { cache_.beginCopy(); }

    // Has the workers search for the board font of `pitch` ahead of its glyphs, once a
    // pitch: a board about to show text then finds it done instead of holding the GUI
    // thread for it.
    void prepare(int pitch);

    // Whether glyphs have been asked of the workers and have not come back.
    bool hasPending() const noexcept { return outstanding_ > 0; }
    // Whether a long copy is still being appended a slice at a time.
    bool hasComing() const noexcept { return !coming_.empty(); }

    // Whether any factory with a session has glyphs pending or copies coming.
    static bool anyBusy();

    // Starts the workers' session under the running application, if it has none yet, and
    // asks again for the glyphs that an earlier application took with it.
    void ensureSession();

    // Where a run finds the glyphs of its pending records: in this factory's cache, or
    // rendered by it now.
    static GlyphRun::Source sourceOf(GlyphFactory& factory);

    // For tests: run by a worker before each glyph it renders.
    void setBeforeEachGlyph(std::function<void()> hook)
    {
        workers_.setBeforeEachGlyph(std::move(hook));
    }

private:
    // Appends glyphs [from, to) of a copy to `run`.
    void appendRange(GlyphRun& run, const std::vector<GlyphKey>& glyphs, std::size_t from,
                     std::size_t to, int pitch);
    void request(const GlyphKey& key, int pitch);
    // The pitch `key` was first asked for at, 0 while it has not been.
    int requestedPitch(const GlyphKey& key) const
    {
        return key.cluster ? requestedClusters_.value(*key.cluster).pitch
                           : requestedPitch_[key.codeUnit];
    }
    void forgetRequest(const GlyphKey& key);
    // On a worker: leaves `result` for the GUI thread and wakes it when it has none yet.
    void deliver(GlyphWorkers::Result result);
    void receive(GlyphWorkers::Result result);
    // Ends the session as its application goes: no worker may outlive it.
    void endSession();
    static void endProcessSession();

    GlyphRun& run_;
    const BoardFace face_;
    // The runs of marquees that keep their own.
    std::vector<GlyphRun*> ownRuns_;
    GlyphCache& cache_;
    // Where the workers leave their results for the GUI thread; exists while a session
    // does, and outlives every worker of it (see endSession).
    std::unique_ptr<GuiInbox<GlyphWorkers::Result>> delivered_;
    GlyphWorkers workers_;
    // Glyphs asked of the workers that have not come back.
    int outstanding_ = 0;
    // The last pitch prepare() asked for.
    int prepared_ = 0;
    // The pitch a code unit was first asked for at, 0 while it has not been.
    std::vector<std::uint8_t> requestedPitch_ = std::vector<std::uint8_t>(0x10000);
    // The same for clusters, with the shared key each was asked for under.
    struct Requested {
        GlyphKey key;
        int pitch = 0;
    };
    QHash<ClusterKey, Requested> requestedClusters_;
    // Copies being appended a slice at a time, oldest first; each holds its run's
    // clear count, and is dropped once the run has been cleared since.
    struct ComingCopy {
        GlyphRun* run;
        std::uint64_t clears;
        GlyphKeys glyphs;
        std::size_t next;
        int pitch;
    };
    std::deque<ComingCopy> coming_;
    // Appends the next slice in a turn of the event loop, while copies are coming.
    QTimer* sliceTimer_ = nullptr;
    // Kept while glyphs are outstanding, so that records rendered at once do not make a
    // raster of millions of pixels anew for each.
    std::optional<GlyphRenderer> ownRenderer_;
};

// The factory the marquees of the process share, with FontList() and FontCache(): made
// on first use, when it also tells the run where pending glyphs come from.
GlyphFactory& Glyphs();

} // namespace glimm
