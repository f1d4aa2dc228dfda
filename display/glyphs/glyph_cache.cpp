#include "glyphs/glyph_cache.h"

#include <QGlobalStatic>
#include <algorithm>
#include <limits>

namespace glimm {
namespace {

// What the heap holds for each, with its bookkeeping: the figures a soak of many texts
// measures, give or take the allocator's rounding.
// A matrix of lit and dim cells: its plane of lit cells, its shared count and the heap's
// rounding (see TFontData). The few with cells of other colours take 384 bytes more.
constexpr qint64 MatrixBytes = FontCols * sizeof(TFontData::RowMask) + 48;
constexpr qint64 ShapeBytes = 96;
constexpr qint64 SlotBytes = MatrixBytes + ShapeBytes;

qint64 clusterBytes(const ClusterKey& key)
{
    // The hash's node, the key's text and its shared copy, the glyph's shape.
    return 2 * static_cast<qint64>(sizeof(ClusterKey)) + 48 + 2 * key.context.size() + 32 +
           ShapeBytes;
}

} // namespace

GlyphCache::GlyphCache()
    : slots_(std::size_t{std::numeric_limits<char16_t>::max()} + 1)
    , slotUse_(slots_.size())
{
}

void GlyphCache::store(char16_t codeUnit, const TFontData& data)
{
    store(GlyphKey{codeUnit, {}}, Glyph(data));
}

void GlyphCache::store(const GlyphKey& key, const Glyph& glyph)
{
    if (glyph.isNull()) {
        return;
    }
    if (!key.cluster) {
        Glyph& slot = slots_[key.codeUnit];
        if (!slot.isNull()) {
            return;
        }
        slot = glyph;
        slotUse_[key.codeUnit] = generation_;
        bytes_ += SlotBytes * glyph.pieceCount();
    } else {
        if (clusters_.contains(*key.cluster)) {
            return;
        }
        qint64 ownBytes = clusterBytes(*key.cluster);
        std::vector<TFontData> pieces;
        pieces.reserve(static_cast<std::size_t>(glyph.pieceCount()));
        for (int piece = 0; piece < glyph.pieceCount(); ++piece) {
            pieces.push_back(shared(glyph.piece(piece), ownBytes));
        }
        bytes_ += ownBytes;
        clusters_.insert(*key.cluster,
                         {Glyph(std::move(pieces), glyph.advance()), generation_, ownBytes});
    }
    remember({generation_, key.codeUnit, key.cluster});
    if (bytes_ > budget_) {
        evict();
    }
}

std::size_t GlyphCache::hashOf(const TFontData& cells)
{
    std::size_t hash = 0;
    for (int column = 0; column < FontCols; ++column) {
        hash = qHashMulti(hash, cells.litRows(column));
    }
    return hash;
}

TFontData GlyphCache::shared(const TFontData& cells, qint64& ownBytes)
{
    const std::size_t hash = hashOf(cells);
    const auto known = matrices_.find(hash);
    if (known == matrices_.end()) {
        matrices_.insert(hash, {cells, 1});
        bytes_ += MatrixBytes;
        return cells;
    }
    if (known->cells == cells) {
        ++known->users;
        return known->cells;
    }
    ownBytes += MatrixBytes;
    return cells;
}

void GlyphCache::release(const TFontData& cells)
{
    const auto known = matrices_.find(hashOf(cells));
    if (known != matrices_.end() && known->cells.sharesMatrixWith(cells) && --known->users == 0) {
        matrices_.erase(known);
        bytes_ -= MatrixBytes;
    }
}

void GlyphCache::beginCopy()
{
    if (++generation_ == 0) {
        // Once in billions of copies the count starts again: every glyph counts as used
        // long ago, which only makes the next choice of what goes a coarse one.
        generation_ = 1;
        restartUses();
    }
}

void GlyphCache::setBudget(qint64 bytes)
{
    budget_ = std::max(bytes, SmallestBudget);
    if (bytes_ > budget_) {
        evict();
    }
}

bool GlyphCache::isCurrent(const Use& use) const
{
    if (!use.cluster) {
        return !slots_[use.codeUnit].isNull() && slotUse_[use.codeUnit] == use.generation;
    }
    const auto found = clusters_.constFind(*use.cluster);
    return found != clusters_.cend() && found->used == use.generation;
}

void GlyphCache::evict()
{
    // The places are in the order of the copies that used them, so once the oldest that
    // still stands is the present copy's, every glyph left is in use.
    while (bytes_ > budget_ && !uses_.empty()) {
        const Use& oldest = uses_.front();
        if (isCurrent(oldest)) {
            if (oldest.generation == generation_) {
                break;
            }
            if (!oldest.cluster) {
                Glyph& slot = slots_[oldest.codeUnit];
                bytes_ -= SlotBytes * slot.pieceCount();
                slot = Glyph();
            } else {
                const auto cluster = clusters_.find(*oldest.cluster);
                for (int piece = 0; piece < cluster->glyph.pieceCount(); ++piece) {
                    release(cluster->glyph.piece(piece));
                }
                bytes_ -= cluster->ownBytes;
                clusters_.erase(cluster);
            }
        }
        uses_.pop_front();
    }
}

void GlyphCache::compactUses() const
{
    std::erase_if(uses_, [this](const Use& use) { return !isCurrent(use); });
    // Room for as many again as the glyphs kept, so that the work is spread over as many
    // uses as it passes over.
    compactAt_ = std::max<std::size_t>(2 * uses_.size(), 1024);
}

void GlyphCache::restartUses()
{
    uses_.clear();
    for (std::size_t unit = 0; unit < slots_.size(); ++unit) {
        slotUse_[unit] = 0;
        if (!slots_[unit].isNull()) {
            uses_.push_back({0, static_cast<char16_t>(unit), {}});
        }
    }
    for (auto cluster = clusters_.begin(); cluster != clusters_.end(); ++cluster) {
        cluster->used = 0;
        uses_.push_back({0, 0, std::make_shared<const ClusterKey>(cluster.key())});
    }
    compactAt_ = std::max<std::size_t>(2 * uses_.size(), 1024);
}

namespace {
Q_GLOBAL_STATIC(GlyphCache, processCache)
}

GlyphCache& FontCache()
{
    return *processCache;
}

} // namespace glimm
