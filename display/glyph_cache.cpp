#include "glyph_cache.h"

#include <QGlobalStatic>
#include <algorithm>
#include <limits>
#include <variant>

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
        // long ago, which only makes the next eviction's choice a coarse one.
        std::fill(slotUse_.begin(), slotUse_.end(), 0);
        for (const Cluster& cluster : std::as_const(clusters_)) {
            cluster.used = 0;
        }
        generation_ = 1;
    }
}

void GlyphCache::setBudget(qint64 bytes)
{
    budget_ = std::max(bytes, SmallestBudget);
    if (bytes_ > budget_) {
        evict();
    }
}

void GlyphCache::evict()
{
    // Oldest first; a code unit by its slot, a cluster by its key.
    using Which = std::variant<char16_t, const ClusterKey*>;
    std::vector<std::pair<std::uint32_t, Which>> candidates;
    for (std::size_t unit = 0; unit < slots_.size(); ++unit) {
        if (!slots_[unit].isNull() && slotUse_[unit] != generation_) {
            candidates.emplace_back(slotUse_[unit], static_cast<char16_t>(unit));
        }
    }
    for (auto cluster = clusters_.cbegin(); cluster != clusters_.cend(); ++cluster) {
        if (cluster->used != generation_) {
            candidates.emplace_back(cluster->used, &cluster.key());
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    const qint64 target = budget_ / 4 * 3;
    std::vector<ClusterKey> goneClusters;
    for (const auto& [used, which] : candidates) {
        if (bytes_ <= target) {
            break;
        }
        if (const auto* unit = std::get_if<char16_t>(&which)) {
            Glyph& slot = slots_[*unit];
            bytes_ -= SlotBytes * slot.pieceCount();
            slot = Glyph();
        } else {
            const ClusterKey& key = *std::get<const ClusterKey*>(which);
            const Cluster& cluster = clusters_.constFind(key).value();
            for (int piece = 0; piece < cluster.glyph.pieceCount(); ++piece) {
                release(cluster.glyph.piece(piece));
            }
            bytes_ -= cluster.ownBytes;
            // Erased once the walk is done: the keys point into the hash.
            goneClusters.push_back(key);
        }
    }
    for (const ClusterKey& key : goneClusters) {
        clusters_.remove(key);
    }
}

namespace {
Q_GLOBAL_STATIC(GlyphCache, processCache)
}

GlyphCache& FontCache()
{
    return *processCache;
}

} // namespace glimm
