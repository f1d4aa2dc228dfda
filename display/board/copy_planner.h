#pragma once

#include "glyphs/glyph_keys.h"
#include "threads/gui_inbox.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace glimm {

// Works out the glyphs of a copy of a long text (cutting it into clusters, ordering its
// lines, keying each cluster) on the background thread, a megabyte's work that would hold
// the GUI thread for a step or several. Lives on the GUI thread; `ready` is called there
// with the text, its direction and its glyphs, by value (null glyphs when working them
// out failed).
//
// One text is worked on at a time. A text asked for while another is worked on waits for
// it, and a newer one takes its place: a stream of long texts costs the newest, never a
// queue of old ones. A planner destroyed while it works lets the work finish unseen.
class CopyPlanner {
public:
    using Ready = std::function<void(const QString& text, bool rightToLeft, GlyphKeys glyphs)>;
    explicit CopyPlanner(Ready ready);
    ~CopyPlanner();
    CopyPlanner(const CopyPlanner&) = delete;
    CopyPlanner& operator=(const CopyPlanner&) = delete;

    // Has `text` worked out for a board moving right (`rightToLeft`) or left, unless it is
    // being worked out already or waits to be.
    void plan(const QString& text, bool rightToLeft);

    // Whether any planner of the process is working out a text, or has one waiting.
    static bool anyWorking() noexcept { return planning_ > 0; }

private:
    struct Job {
        QString text;
        bool rightToLeft = false;
        bool operator==(const Job&) const = default;
    };
    void start(Job job);
    void finished(GlyphKeys glyphs);

    Ready ready_;
    // Where the background thread leaves the glyphs; made with the first job.
    std::unique_ptr<GuiInbox<GlyphKeys>> inbox_;
    std::optional<Job> current_;
    std::optional<Job> waiting_;
    // Planners at work; all of them live on the GUI thread.
    static inline int planning_ = 0;
};

} // namespace glimm
