#pragma once

#include <QHashFunctions>
#include <QString>
#include <memory>

namespace glimm {

// A grapheme cluster whose look depends on more than its own code unit: several code units
// (a base with its marks, a surrogate pair, an emoji sequence, an Indic conjunct), a
// letter of a joining or Indic script, or a mirrored character in right-to-left text.
//
// It is shaped with the clusters around it in its word, so the same letter in two forms
// (Arabic initial and final, say) has two keys, and a glyph cached under a key is the one
// that cluster always gets in that company.
struct ClusterKey {
    // The cluster with up to two clusters either side of it in its word.
    QString context;
    // Where the cluster lies in `context`, in code units.
    qsizetype from = 0;
    qsizetype length = 0;
    // The direction of the paragraph it is shaped in.
    bool rightToLeft = false;

    QStringView cluster() const { return QStringView(context).mid(from, length); }

    friend bool operator==(const ClusterKey& a, const ClusterKey& b) noexcept
    {
        return a.from == b.from && a.length == b.length && a.rightToLeft == b.rightToLeft &&
               a.context == b.context;
    }
    friend std::size_t qHash(const ClusterKey& key, std::size_t seed = 0) noexcept
    {
        return qHashMulti(seed, key.context, key.from, key.length, key.rightToLeft);
    }
};

// What a record of the run shows: one code unit drawn alone, as every character of Latin,
// Greek, Cyrillic or CJK text is, or a cluster shaped in its word.
struct GlyphKey {
    char16_t codeUnit = 0;
    // Null for a code unit.
    std::shared_ptr<const ClusterKey> cluster;

    bool isCodeUnit() const noexcept { return !cluster; }
};

} // namespace glimm
