#include <glimm/text_source.h>

#include "named_cases.h"

#include <gtest/gtest.h>

namespace glimm {
namespace {

struct TextCase : testing::NamedCase {
    QStringList lines;
    QString lineBreak;
    bool trailing;
    QString text;
};

class StringListText : public ::testing::TestWithParam<TextCase> {};

TEST_P(StringListText, JoinsLinesWithTheirBreaks)
{
    const TextCase& c = GetParam();
    StringList list(c.lines);
    list.setLineBreak(c.lineBreak);
    list.setTrailingLineBreak(c.trailing);
    EXPECT_EQ(list.Text(), c.text);
    EXPECT_EQ(list.Length(), c.text.size());
}

INSTANTIATE_TEST_SUITE_P(
    TextSource, StringListText,
    ::testing::Values(TextCase{{"OneLine"}, {"Mem"}, "\r\n", true, "Mem\r\n"},
                      TextCase{{"TwoLines"}, {"a", "bc"}, "\r\n", true, "a\r\nbc\r\n"},
                      TextCase{{"NoTrailingBreak"}, {"a", "bc"}, "\r\n", false, "a\r\nbc"},
                      TextCase{{"OwnBreak"}, {"a", "b"}, "|", true, "a|b|"},
                      TextCase{{"EmptyLine"}, {""}, "\r\n", true, "\r\n"},
                      TextCase{{"NoLines"}, {}, "\r\n", true, ""},
                      TextCase{{"SurrogatePair"},
                               {QString::fromUtf8("\xF0\x9F\x98\x80")},
                               "\n",
                               false,
                               QString::fromUtf8("\xF0\x9F\x98\x80")}),
    testing::caseName);

TEST(TextSource, StringListFollowsEveryChange)
{
    StringList list({"ab"});
    EXPECT_EQ(list.Text(), "ab\r\n");
    list.append("c");
    EXPECT_EQ(list.Text(), "ab\r\nc\r\n");
    list.setLines({"xyz"});
    EXPECT_EQ(list.Length(), 5);
    list.setTrailingLineBreak(false);
    EXPECT_EQ(list.Text(), "xyz");
    list.setLineBreak("\n");
    list.append("w");
    EXPECT_EQ(list.Text(), "xyz\nw");
}

TEST(TextSource, DefaultsToCrLfAfterEveryLine)
{
    const StringList list;
    EXPECT_EQ(list.LineBreak(), "\r\n");
    EXPECT_TRUE(list.TrailingLineBreak());
}

} // namespace
} // namespace glimm
