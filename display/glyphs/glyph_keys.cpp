#include "glyphs/glyph_keys.h"

#include "threads/release_elsewhere.h"

#include <QTextLayout>
#include <algorithm>
#include <memory>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

namespace glimm {
namespace {

// The Brahmic scripts and the joining scripts: their letters change shape and place with
// the letters around them, and their words are drawn joined.
bool isShapingScript(QChar::Script script)
{
    switch (script) {
    case QChar::Script_Arabic:
    case QChar::Script_Syriac:
    case QChar::Script_Thaana:
    case QChar::Script_Nko:
    case QChar::Script_Mongolian:
    case QChar::Script_Mandaic:
    case QChar::Script_Manichaean:
    case QChar::Script_PsalterPahlavi:
    case QChar::Script_Adlam:
    case QChar::Script_HanifiRohingya:
    case QChar::Script_Sogdian:
    case QChar::Script_OldUyghur:
    case QChar::Script_Chorasmian:
    case QChar::Script_PhagsPa:
    case QChar::Script_Devanagari:
    case QChar::Script_Bengali:
    case QChar::Script_Gurmukhi:
    case QChar::Script_Gujarati:
    case QChar::Script_Oriya:
    case QChar::Script_Tamil:
    case QChar::Script_Telugu:
    case QChar::Script_Kannada:
    case QChar::Script_Malayalam:
    case QChar::Script_Sinhala:
    case QChar::Script_Tibetan:
    case QChar::Script_Myanmar:
    case QChar::Script_Khmer:
    case QChar::Script_Tagalog:
    case QChar::Script_Hanunoo:
    case QChar::Script_Buhid:
    case QChar::Script_Tagbanwa:
    case QChar::Script_Limbu:
    case QChar::Script_Buginese:
    case QChar::Script_Balinese:
    case QChar::Script_Sundanese:
    case QChar::Script_Lepcha:
    case QChar::Script_Saurashtra:
    case QChar::Script_KayahLi:
    case QChar::Script_Rejang:
    case QChar::Script_Cham:
    case QChar::Script_TaiTham:
    case QChar::Script_Javanese:
    case QChar::Script_MeeteiMayek:
    case QChar::Script_Kaithi:
    case QChar::Script_Batak:
    case QChar::Script_Brahmi:
    case QChar::Script_Chakma:
    case QChar::Script_Sharada:
    case QChar::Script_Takri:
    case QChar::Script_Grantha:
    case QChar::Script_Khojki:
    case QChar::Script_Mahajani:
    case QChar::Script_Modi:
    case QChar::Script_Siddham:
    case QChar::Script_Khudawadi:
    case QChar::Script_Tirhuta:
    case QChar::Script_Ahom:
    case QChar::Script_Bhaiksuki:
    case QChar::Script_Newa:
    case QChar::Script_Dogra:
    case QChar::Script_Nandinagari:
    case QChar::Script_DivesAkuru:
        return true;
    default:
        return false;
    }
}

// Whether a character draws nothing: Unicode's default-ignorable code points (soft hyphen,
// zero-width space and joiners, word joiner, byte order mark, bidi marks and controls,
// variation selectors, tags, ...). Alone, one takes no cell; in a cluster it stays, for
// what it tells the shaper (an emoji's presentation, a flag's tags, a joiner).
bool drawsNothing(char32_t character)
{
    return u_hasBinaryProperty(static_cast<UChar32>(character), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

bool drawsNothing(QStringView cluster)
{
    const QList<uint> points = cluster.toUcs4();
    return std::all_of(points.begin(), points.end(),
                       [](uint character) { return drawsNothing(char32_t{character}); });
}

bool isLineBreak(char16_t unit)
{
    return unit == u'\n' || unit == u'\r' || unit == u'\v' || unit == u'\f' || unit == 0x85 ||
           unit == 0x2028 || unit == 0x2029;
}

// Whether a code unit on a board moving left is drawn alone, exactly as it always was:
// nothing in it joins, attaches, pairs, reorders or runs right to left.
bool standsAlone(char16_t unit)
{
    if (unit < 0x300) {
        // Latin-1 and Latin Extended: letters, digits, symbols and controls, none of them
        // marks or right to left.
        return true;
    }
    if (QChar::isSurrogate(unit) || QChar::isMark(unit) || ShapedWithItsNeighbours(unit)) {
        return false;
    }
    // Hangul conjoining jamo make syllables together.
    if ((unit >= 0x1100 && unit <= 0x11FF) || (unit >= 0xA960 && unit <= 0xA97F) ||
        (unit >= 0xD7B0 && unit <= 0xD7FF)) {
        return false;
    }
    switch (QChar::direction(unit)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirAN:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirRLI:
    case QChar::DirFSI:
    case QChar::DirLRE:
    case QChar::DirLRO:
    case QChar::DirLRI:
    case QChar::DirPDF:
    case QChar::DirPDI:
        return false;
    default:
        return true;
    }
}

// The viramas that join consonants into one conjunct (Unicode 15.1, rule GB9c).
bool isConjunctLinker(char32_t c)
{
    return c == 0x094D || c == 0x09CD || c == 0x0ACD || c == 0x0B4D || c == 0x0C4D || c == 0x0D4D;
}

// Extended grapheme cluster boundaries of `line` after 0, as ICU finds them (Qt 6.4's own
// finder splits surrogate pairs in a line that has an Indic letter before them); every
// code unit its own should ICU fail.
std::vector<qsizetype> graphemeEnds(QStringView line)
{
    std::vector<qsizetype> ends;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> breaks(
        ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(line.utf16()),
                  static_cast<int32_t>(line.size()), &status),
        &ubrk_close);
    if (U_FAILURE(status)) {
        for (qsizetype end = 1; end <= line.size(); ++end) {
            ends.push_back(end);
        }
        return ends;
    }
    for (int32_t end = ubrk_next(breaks.get()); end != UBRK_DONE; end = ubrk_next(breaks.get())) {
        ends.push_back(end);
    }
    return ends;
}

// No cluster a reader knows is longer than a few code points (the longest emoji sequences
// are 15 code units), but a sequence of pictographs joined by ZWJ, or of marks, has no end
// in the rules. Clusters past this length are cut into pieces of it, whole code points
// each, so that text from the network cannot ask for a glyph of any width it likes.
constexpr qsizetype MostClusterUnits = 32;

std::vector<qsizetype> boundedClusters(QStringView line, const std::vector<qsizetype>& bounds)
{
    std::vector<qsizetype> bounded{0};
    for (std::size_t index = 1; index < bounds.size(); ++index) {
        while (bounds[index] - bounded.back() > MostClusterUnits) {
            qsizetype cut = bounded.back() + MostClusterUnits;
            if (line[cut].isLowSurrogate()) {
                --cut;
            }
            bounded.push_back(cut);
        }
        bounded.push_back(bounds[index]);
    }
    return bounded;
}

} // namespace

std::vector<qsizetype> ClusterBounds(QStringView line)
{
    std::vector<qsizetype> bounds{0};
    // Only the text's character attributes are asked of it: nothing is shaped here.
    const QTextLayout syllables(line.toString());
    for (const qsizetype end : graphemeEnds(line)) {
        if (end < line.size() && !syllables.isValidCursorPosition(static_cast<int>(end))) {
            continue;
        }
        const qsizetype start = bounds.back();
        for (qsizetype at = start + 1; at < end; ++at) {
            if (QChar::category(line[at].unicode()) == QChar::Other_Control ||
                QChar::category(line[at - 1].unicode()) == QChar::Other_Control) {
                bounds.push_back(at);
            }
        }
        bounds.push_back(end);
    }
    // GB9c: a cluster ending in a linking virama (perhaps with a joiner after it) goes on
    // into a consonant of the same script.
    std::vector<qsizetype> merged{0};
    for (std::size_t index = 1; index < bounds.size(); ++index) {
        const qsizetype end = bounds[index];
        if (index + 1 < bounds.size()) {
            qsizetype last = end - 1;
            if (last > merged.back() && line[last] == QChar(0x200D)) {
                --last;
            }
            const char32_t linker = line[last].unicode();
            const char32_t next = line[end].unicode();
            if (isConjunctLinker(linker) && QChar::category(next) == QChar::Letter_Other &&
                QChar::script(next) == QChar::script(linker)) {
                continue;
            }
        }
        merged.push_back(end);
    }
    return boundedClusters(line, merged);
}

namespace {

// Bidi embedding levels of each code unit of `line`, in a paragraph of the given direction.
std::vector<UBiDiLevel> bidiLevels(QStringView line, bool rightToLeft)
{
    const auto length = static_cast<int32_t>(line.size());
    std::vector<UBiDiLevel> levels(static_cast<std::size_t>(length), rightToLeft ? 1 : 0);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UBiDi, decltype(&ubidi_close)> bidi(ubidi_openSized(length, 0, &status),
                                                        &ubidi_close);
    if (U_FAILURE(status)) {
        return levels;
    }
    ubidi_setPara(bidi.get(), reinterpret_cast<const UChar*>(line.utf16()), length,
                  rightToLeft ? 1 : 0, nullptr, &status);
    const UBiDiLevel* found = U_SUCCESS(status) ? ubidi_getLevels(bidi.get(), &status) : nullptr;
    if (found != nullptr && U_SUCCESS(status)) {
        std::copy_n(found, length, levels.begin());
    }
    return levels;
}

} // namespace

std::vector<int32_t> VisualOrder(QStringView line, const std::vector<qsizetype>& bounds,
                                 bool rightToLeft, std::vector<UBiDiLevel>* clusterLevels)
{
    const std::vector<UBiDiLevel> unitLevels = bidiLevels(line, rightToLeft);
    const auto count = static_cast<int32_t>(bounds.size() - 1);
    std::vector<UBiDiLevel> levels(static_cast<std::size_t>(count));
    for (int32_t index = 0; index < count; ++index) {
        levels[static_cast<std::size_t>(index)] =
            unitLevels[static_cast<std::size_t>(bounds[static_cast<std::size_t>(index)])];
    }
    std::vector<int32_t> visual(static_cast<std::size_t>(count));
    ubidi_reorderVisual(levels.data(), count, visual.data());
    if (clusterLevels != nullptr) {
        *clusterLevels = std::move(levels);
    }
    return visual;
}

namespace {

bool isWordBreak(const QString& cluster)
{
    return cluster.size() == 1 &&
           (cluster.front().isSpace() || cluster.front().category() == QChar::Other_Control);
}

// Appends the glyphs of one line, leading ones first.
void appendLine(QStringView line, bool rightToLeft, std::vector<GlyphKey>& keys)
{
    if (line.isEmpty()) {
        return;
    }
    const std::vector<qsizetype> bounds = ClusterBounds(line);
    const auto count = static_cast<int32_t>(bounds.size() - 1);
    std::vector<UBiDiLevel> levels;
    std::vector<int32_t> visual = VisualOrder(line, bounds, rightToLeft, &levels);
    if (rightToLeft) {
        std::reverse(visual.begin(), visual.end());
    }

    // Each cluster composed as far as it goes, so that canonically equivalent texts (a
    // letter typed with its accent, or the letter and then the accent) draw alike. Once
    // each: a cluster is also a neighbour in the company of up to four others.
    std::vector<QString> clusters;
    clusters.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        const QStringView cluster = line.mid(bounds[i], bounds[i + 1] - bounds[i]);
        clusters.push_back(cluster.size() == 1
                               ? cluster.toString()
                               : cluster.toString().normalized(QString::NormalizationForm_C));
    }
    const auto clusterAt = [&clusters](int32_t index) -> const QString& {
        return clusters[static_cast<std::size_t>(index)];
    };
    for (const int32_t index : visual) {
        const QString& cluster = clusterAt(index);
        // What draws nothing takes no cell, though it has ordered the line and stays in its
        // neighbours' company for the shaper.
        if (drawsNothing(cluster)) {
            continue;
        }
        const char16_t first = cluster.front().unicode();
        const bool odd = (levels[static_cast<std::size_t>(index)] & 1) != 0;
        if (cluster.size() == 1 && !ShapedWithItsNeighbours(first) &&
            !(odd && QChar::hasMirrored(first))) {
            keys.push_back({first, nullptr});
            continue;
        }
        // The company it is shaped in: up to two clusters either side, within its word.
        auto key = std::make_shared<ClusterKey>();
        for (int32_t before = index - 1; before >= 0 && index - before <= 2; --before) {
            const QString& neighbour = clusterAt(before);
            if (isWordBreak(neighbour)) {
                break;
            }
            key->context.prepend(neighbour);
        }
        key->from = key->context.size();
        key->context += cluster;
        key->length = cluster.size();
        for (int32_t after = index + 1; after < count && after - index <= 2; ++after) {
            const QString& neighbour = clusterAt(after);
            if (isWordBreak(neighbour)) {
                break;
            }
            key->context += neighbour;
        }
        key->rightToLeft = rightToLeft;
        keys.push_back({first, std::move(key)});
    }
}

} // namespace

bool ShapedWithItsNeighbours(char32_t character)
{
    switch (QChar::joiningType(character)) {
    case QChar::Joining_Causing:
    case QChar::Joining_Dual:
    case QChar::Joining_Right:
    case QChar::Joining_Left:
        return true;
    default:
        return isShapingScript(QChar::script(character));
    }
}

std::vector<GlyphKey> GlyphKeysOf(const QString& text, bool rightToLeft)
{
    std::vector<GlyphKey> keys;
    keys.reserve(static_cast<std::size_t>(text.size()));
    if (!rightToLeft &&
        std::all_of(text.begin(), text.end(), [](QChar ch) { return standsAlone(ch.unicode()); })) {
        for (const QChar ch : text) {
            if (!drawsNothing(ch.unicode())) {
                keys.push_back({ch.unicode(), nullptr});
            }
        }
        return keys;
    }
    qsizetype lineStart = 0;
    for (qsizetype at = 0; at <= text.size(); ++at) {
        if (at < text.size() && !isLineBreak(text[at].unicode())) {
            continue;
        }
        appendLine(QStringView(text).mid(lineStart, at - lineStart), rightToLeft, keys);
        if (at < text.size()) {
            keys.push_back({text[at].unicode(), nullptr});
        }
        lineStart = at + 1;
    }
    return keys;
}

GlyphKeys SharedGlyphKeysOf(const QString& text, bool rightToLeft)
{
    constexpr std::size_t manyKeys = 32 * 1024;
    return {new std::vector<GlyphKey>(GlyphKeysOf(text, rightToLeft)),
            [](const std::vector<GlyphKey>* keys) {
                if (keys->size() >= manyKeys) {
                    ReleaseElsewhere(std::unique_ptr<const std::vector<GlyphKey>>(keys));
                } else {
                    delete keys;
                }
            }};
}

} // namespace glimm
