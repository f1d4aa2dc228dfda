#pragma once

#include <glimm/cell_matrix.h>

#include "glyphs/glyph.h"
#include "glyphs/glyph_key.h"

#include <QHash>
#include <QtGlobal>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace glimm {

// The glyphs rendered so far: one slot for each UTF-16 code unit, and the clusters shaped
// in their words, each under its key.
//
// An entry is made by the first rendering of its glyph and kept while the cache stays
// within its budget, in bytes. Past the budget, the glyphs used longest ago are let go,
// one by one, never one used by the copy being appended: a copy whose own glyphs take more
// than the budget keeps them all, and the next copy lets go of what it does not use. A
// glyph let go is rendered again when a text brings it back. Records on a board hold their
// glyphs themselves, so nothing shown changes when one is let go. A sign fed new texts for
// months thus keeps what it uses now, and clusters in a joining script, whose keys hold
// their neighbours, cannot pile up.
//
// Every store and look-up costs the same whatever the cache holds: the order of use is a
// queue in which a glyph stands once more each copy that uses it, and letting go takes
// from its front, passing over the places of glyphs used again since.
class GlyphCache {
public:
    // Room for a few thousand code units, or tens of thousands of clusters.
    static constexpr qint64 DefaultBudget = 16 * 1024 * 1024;
    // Below this, a board of a few long glyphs could not keep a copy's worth.
    static constexpr qint64 SmallestBudget = 256 * 1024;

    GlyphCache();

    // The slot's matrix, or a null TFontData while the character has not been rendered.
    const TFontData& operator[](char16_t codeUnit) const
    {
        touch(codeUnit);
        return slots_[codeUnit].cells();
    }

    // The slot's glyph, or a null one while the character has not been rendered: what a
    // record of it holds, shared rather than made anew.
    const Glyph& glyphOf(char16_t codeUnit) const
    {
        touch(codeUnit);
        return slots_[codeUnit];
    }

    // Fills an empty slot; a slot already filled keeps its matrix.
    void store(char16_t codeUnit, const TFontData& data);

    // The glyph of `key`, or a null one while it has not been rendered.
    Glyph operator[](const GlyphKey& key) const
    {
        if (!key.cluster) {
            touch(key.codeUnit);
            return slots_[key.codeUnit];
        }
        const auto found = clusters_.constFind(*key.cluster);
        if (found == clusters_.cend()) {
            return {};
        }
        if (found->used != generation_) {
            found->used = generation_;
            remember({generation_, 0, key.cluster});
        }
        return found->glyph;
    }
    // Keeps `glyph` for `key` unless it has one already.
    void store(const GlyphKey& key, const Glyph& glyph);

    // A copy of a text is about to be appended: what it uses from now on is what the cache
    // keeps longest.
    void beginCopy();

    // The budget, and what the glyphs kept take now, in bytes: their matrices, shapes and
    // keys, as the heap holds them.
    qint64 budget() const noexcept { return budget_; }
    void setBudget(qint64 bytes);
    qint64 bytes() const noexcept { return bytes_; }

    // How many clusters it holds.
    qsizetype clusterCount() const noexcept { return clusters_.size(); }
    // How many places the order of use holds: never more than a small multiple of the
    // glyphs kept, however many copies use them.
    std::size_t usePlaces() const noexcept { return uses_.size(); }

private:
    struct Cluster {
        Glyph glyph;
        // When it was last used, as beginCopy counts.
        mutable std::uint32_t used;
        // What it takes beyond the matrices it shares with others.
        qint64 ownBytes;
    };
    // A place in the order of use: the glyph, and the copy that used it. A place whose
    // glyph was used again since, or has gone, is passed over.
    struct Use {
        std::uint32_t generation;
        char16_t codeUnit;
        // Null for a code unit.
        std::shared_ptr<const ClusterKey> cluster;
    };
    // A matrix that several clusters share, and how many do.
    struct SharedMatrix {
        TFontData cells;
        int users;
    };

    // `cells` as a cluster keeps it: a matrix with the same cells kept already, or a new
    // one, shared from now on; `ownBytes` grows by a matrix that cannot be shared.
    TFontData shared(const TFontData& cells, qint64& ownBytes);
    // A cluster let go no longer shares `cells`.
    void release(const TFontData& cells);
    static std::size_t hashOf(const TFontData& cells);

    // The copy being appended uses the slot's glyph.
    void touch(char16_t codeUnit) const
    {
        if (slotUse_[codeUnit] != generation_) {
            slotUse_[codeUnit] = generation_;
            if (!slots_[codeUnit].isNull()) {
                remember({generation_, codeUnit, {}});
            }
        }
    }
    // Puts `use` at the back of the order of use.
    void remember(Use use) const
    {
        uses_.push_back(std::move(use));
        if (uses_.size() > compactAt_) {
            compactUses();
        }
    }
    // Whether `use` still stands for its glyph's last use.
    bool isCurrent(const Use& use) const;
    // Lets the glyphs used longest ago go until the cache is within its budget, or only
    // glyphs the copy being appended uses are left.
    void evict();
    // Drops the places passed over, once they outnumber the glyphs kept.
    void compactUses() const;
    // Puts every glyph kept in the order of use anew, all as used long ago.
    void restartUses();

    // Glyphs, not bare matrices, so that a copy made of cached glyphs allocates nothing.
    std::vector<Glyph> slots_;
    mutable std::vector<std::uint32_t> slotUse_;
    QHash<ClusterKey, Cluster> clusters_;
    // The clusters' matrices by a hash of their lit cells. A letter comes out the same in
    // most of the company it keeps, so most clusters share a matrix kept once; a matrix
    // whose hash another holds is simply kept on its own.
    QHash<std::size_t, SharedMatrix> matrices_;
    // Oldest first.
    mutable std::deque<Use> uses_;
    // Its size at which the places passed over go.
    mutable std::size_t compactAt_ = 1024;
    std::uint32_t generation_ = 1;
    qint64 budget_ = DefaultBudget;
    qint64 bytes_ = 0;
};

// The cache that every marquee in the process shares; made on first use.
GlyphCache& FontCache();

} // namespace glimm
