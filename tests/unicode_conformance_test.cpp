// Unicode's own conformance files, from Debian's unicode-data, run through the code that
// cuts a line into glyphs and orders it: every case of GraphemeBreakTest.txt and
// BidiCharacterTest.txt. Where the board cuts otherwise on purpose, the case is named
// below with the reason.
#include "glyphs/glyph_keys.h"

#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace glimm {
namespace {

std::vector<QByteArray> caseLines(const char* path)
{
    QFile file(QString::fromLatin1(path));
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << path << " cannot be read: the set-up installs unicode-data";
        return {};
    }
    std::vector<QByteArray> lines;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        const qsizetype comment = line.indexOf('#');
        line = (comment < 0 ? line : line.left(comment)).trimmed();
        if (!line.isEmpty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

QString fromCodePoints(const QList<char32_t>& points)
{
    return QString::fromUcs4(points.data(), points.size());
}

// The viramas that link consonants into one conjunct: the files (Unicode 15.0) do not yet
// know rule GB9c (15.1), which the board follows, so that a conjunct is one glyph.
bool isConjunctLinker(char32_t c)
{
    return c == 0x094D || c == 0x09CD || c == 0x0ACD || c == 0x0B4D || c == 0x0C4D || c == 0x0D4D;
}

TEST(UnicodeConformance, GraphemeClustersAreCutAsUnicodeSays)
{
    int cases = 0;
    for (const QByteArray& line : caseLines(GLIMM_UNICODE_DATA "/auxiliary/GraphemeBreakTest.txt")) {
        QList<char32_t> points;
        std::vector<qsizetype> expected{0};
        qsizetype units = 0;
        // A cut the files make and the board does not, after a linking virama (and a
        // joiner) before a consonant: GB9c.
        std::vector<qsizetype> conjunctJoins;
        for (const QByteArray& token : line.split(' ')) {
            if (token == "\xC3\xB7") { // ÷
                if (units > 0 && expected.back() != units) {
                    expected.push_back(units);
                }
            } else if (token != "\xC3\x97" && !token.isEmpty()) { // ×
                const char32_t point = token.toUInt(nullptr, 16);
                if (!points.isEmpty()) {
                    char32_t linker = points.back();
                    if (linker == 0x200D && points.size() > 1) {
                        linker = points[points.size() - 2];
                    }
                    if (isConjunctLinker(linker) && QChar::category(point) == QChar::Letter_Other &&
                        QChar::script(point) == QChar::script(linker)) {
                        conjunctJoins.push_back(units);
                    }
                }
                points.push_back(point);
                units += QChar::requiresSurrogates(point) ? 2 : 1;
            }
        }
        std::erase_if(expected, [&](qsizetype cut) {
            return std::find(conjunctJoins.begin(), conjunctJoins.end(), cut) != conjunctJoins.end();
        });
        // Within a line every control is a glyph of its own, CR and LF too: a text is cut
        // into lines at each before its lines are cut into clusters, so the board never
        // meets CR LF inside one.
        for (qsizetype at = 1; at < points.size(); ++at) {
            if (points[at - 1] == 0x0D && points[at] == 0x0A) {
                expected.push_back(at);
            }
        }
        std::sort(expected.begin(), expected.end());
        const QString text = fromCodePoints(points);
        ++cases;
        EXPECT_EQ(ClusterBounds(text), expected) << line.toStdString();
    }
    EXPECT_GT(cases, 600) << "the file holds every case";
}

// The cases where ICU 72 (Debian 12's, which orders the board's lines) resolves a line
// otherwise than the file says; the board takes ICU's order. They are rare lines: a
// non-spacing mark after a closing bracket that rule N0 turned, brackets paired across
// embeddings and overrides, and 64 pairs of brackets, one more than the stack of rule BD16
// holds. Any other difference fails.
struct KnownDifference {
    QByteArray points;
    QByteArray direction;
};

QByteArray manyBrackets()
{
    return "0061 " + QByteArray("0028 ").repeated(64) + "0062" + QByteArray(" 0029").repeated(64);
}

const KnownDifference icuOrdersOtherwise[] = {
    // A non-spacing mark after a bracket pair that N0 resolved.
    {"0061 0028 0062 0029 0331", "1"},
    {"05D0 0028 05D1 0029 0331", "0"},
    {"0661 0028 0662 0029 0331", "0"},
    {"0061 0028 0332 0062 0029 0333", "1"},
    {"05D0 0028 0332 05D1 0029 0333", "0"},
    {"0661 0028 0332 0662 0029 0333", "0"},
    {"0041 200F 005B 05D0 005D 200D 20D6", "0"},
    {"0041 200F 005B 200D 20D6 05D0 005D 200D 20D6", "0"},
    {"0041 200F 005B 200D 200B 20D6 05D0 005D 200B 200D 20D6", "0"},
    // Brackets paired across embeddings and overrides.
    {"202A 05D0 0028 05D1 202C 202D 0029", "2"},
    {"202B 0061 0028 0062 202C 202E 0029", "2"},
    {"202D 0028 202C 202A 05D0 0029 05D1", "2"},
    {"202E 0028 202C 202B 0061 0029 0062", "2"},
    {"202A 05D0 0028 05D1 202C 202D 0029 202C", "2"},
    {"202B 0061 0028 0062 202C 202E 0029 202C", "2"},
    {"202D 0028 202C 202A 05D0 0029 05D1 202C", "2"},
    {"202E 0028 202C 202B 0061 0029 0062 202C", "2"},
    {"202A 202E 0061 202C 0028 05D0 202C 202D 0029 202C", "2"},
    {"202B 202D 05D0 202C 0028 0061 202C 202E 0029 202C", "2"},
    {"202D 202E 0061 202C 0028 202C 202A 05D0 0029 05D1", "2"},
    {"202E 202D 05D0 202C 0028 202C 202B 0061 0029 0062", "2"},
    {"202A 202E 0061 202C 0028 005B 05D0 202C 202D 005D 0029 202C", "2"},
    {"202B 202D 05D0 202C 0028 005B 0061 202C 202E 005D 0029 202C", "2"},
    {"202D 202E 0061 202C 0028 005B 202C 202A 05D0 005D 0029 05D1", "2"},
    {"202E 202D 05D0 202C 0028 005B 202C 202B 0061 005D 0029 0062", "2"},
    // Embeddings around an isolate.
    {"202D 05D0 202B 05D1 202C 2068 05D2 2069 202B 05D3 202C 05D4 202C", "2"},
    {"202D 0661 202B 0662 202C 2068 0663 2069 202B 0664 202C 0665 202C", "0"},
    {"202E 0061 202A 0062 202C 2066 0063 2069 202A 0064 202C 0065 202C", "1"},
    {"202E 0061 202A 0062 202C 2066 0063 2069 202A 0064 202C 0065 202C", "2"},
    // More bracket pairs than BD16's stack of 63.
    {manyBrackets(), "1"},
};

TEST(UnicodeConformance, LinesAreOrderedAsUnicodeSays)
{
    int cases = 0;
    int known = 0;
    for (const QByteArray& line : caseLines(GLIMM_UNICODE_DATA "/BidiCharacterTest.txt")) {
        const QList<QByteArray> fields = line.split(';');
        ASSERT_EQ(fields.size(), 5) << line.toStdString();
        QList<char32_t> points;
        std::vector<qsizetype> bounds{0};
        for (const QByteArray& token : fields[0].split(' ')) {
            const char32_t point = token.toUInt(nullptr, 16);
            points.push_back(point);
            bounds.push_back(bounds.back() + (QChar::requiresSurrogates(point) ? 2 : 1));
        }
        // The paragraph's direction, resolved: the board finds it in its own way (a text's
        // first strong character, or the direction it is given), and orders the line in it.
        const bool rightToLeft = fields[2].trimmed() == "1";
        const QList<QByteArray> levels = fields[3].trimmed().split(' ');
        std::vector<int32_t> expected;
        for (const QByteArray& index : fields[4].trimmed().split(' ')) {
            if (!index.isEmpty()) {
                expected.push_back(index.toInt());
            }
        }
        std::vector<UBiDiLevel> found;
        std::vector<int32_t> order = VisualOrder(fromCodePoints(points), bounds, rightToLeft, &found);
        // What the algorithm takes out (rule X9: embeddings, overrides, marks) has no
        // place in the order.
        std::erase_if(order, [&](int32_t index) { return levels[index] == "x"; });
        ++cases;
        // Of a level, the board uses its parity (an odd one mirrors brackets), and ICU
        // leaves a line with nothing right to left at the paragraph's level, embeddings or not.
        bool same = order == expected;
        for (qsizetype index = 0; same && index < levels.size(); ++index) {
            same = levels[index] == "x" ||
                   found[static_cast<std::size_t>(index)] % 2 == levels[index].toInt() % 2;
        }
        const bool isKnown = std::any_of(
            std::begin(icuOrdersOtherwise), std::end(icuOrdersOtherwise), [&](const KnownDifference& c) {
                return c.points == fields[0].trimmed() && c.direction == fields[1].trimmed();
            });
        known += isKnown ? 1 : 0;
        EXPECT_TRUE(same || isKnown) << line.toStdString();
        EXPECT_FALSE(same && isKnown) << "now ordered as the file says, no longer a known difference: "
                                      << line.toStdString();
        if (HasFailure()) {
            return;
        }
    }
    EXPECT_GT(cases, 90'000) << "the file holds every case";
    EXPECT_EQ(known, static_cast<int>(std::size(icuOrdersOtherwise)));
}

} // namespace
} // namespace glimm
