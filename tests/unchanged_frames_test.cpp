// Texts of one UTF-16 code unit a character, each shaped alone, drawn exactly as they were
// before glyphs became grapheme clusters: the frames below were recorded from the build
// that drew one code unit at a time, and must stay the same to the pixel.
//
// They are drawn with the faces the set-up installs and no other (the test takes the
// fontconfig file that names them, build/tests/setup-fonts.conf): the CJK text in Noto
// Sans CJK, recorded once the set-up installed it.
//
// To record them anew (only ever on purpose): GLIMM_RECORD_FRAMES=<folder> ./unchanged_frames_test
#include "marquee_probe.h"
#include "named_cases.h"

#include <QDir>
#include <QImage>
#include <QString>

namespace glimm {
namespace {

using namespace glimm::testing;

struct FramesCase : NamedCase {
    const char16_t* text;
};

// Latin, Greek, Cyrillic, CJK, punctuation that has mirrored forms, and the controls a
// text box puts between lines.
const FramesCase framesCases[] = {
    {{"Latin"}, u"Glimm: Hello, world! (1/2) [x] {y} <z> 0123 fi fl ff"},
    {{"LatinComposed"}, u"Café naïve Ångström Tiếng"},
    {{"Greek"}, u"Καλημέρα κόσμε"},
    {{"Cyrillic"}, u"Привет, мир! Ёж"},
    {{"Cjk"}, u"漢字かな交じり文、カタカナ。"},
    {{"LinesAndTabs"}, u"one\r\ntwo\tthree\nfour"},
};

// Steps after Execute at which a frame is compared: the first, while the first copy comes
// in, and once the text has started to repeat.
constexpr int framesAtSteps[] = {0, 9, 40, 150};

class UnchangedFrames : public EmptyRun, public ::testing::WithParamInterface<FramesCase> {};

TEST_P(UnchangedFrames, AreThoseDrawnOneCodeUnitAtATime)
{
    const FramesCase& c = GetParam();
    MarqueeProbe marquee;
    marquee.muteTimer();
    // Two pixels a cell: every cell is whole, and the frames stay small on disk.
    marquee.resize(480, 64);
    marquee.show();
    marquee.setText(QString::fromUtf16(c.text));
    marquee.Execute();
    receiveEveryGlyph();

    const QString recordTo = qEnvironmentVariable("GLIMM_RECORD_FRAMES");
    int stepped = 0;
    for (const int step : framesAtSteps) {
        marquee.tick(step - stepped);
        stepped = step;
        const QImage frame = marquee.frame().convertToFormat(QImage::Format_RGB32);
        const QString name = QStringLiteral("%1-%2.png").arg(QLatin1String(c.name)).arg(step);
        if (!recordTo.isEmpty()) {
            QDir().mkpath(recordTo);
            ASSERT_TRUE(frame.save(recordTo + '/' + name));
            continue;
        }
        const QImage before(QStringLiteral(GLIMM_FRAMES_BEFORE "/") + name);
        ASSERT_FALSE(before.isNull()) << name.toStdString();
        EXPECT_EQ(frame, before.convertToFormat(QImage::Format_RGB32))
            << "step " << step << " of " << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(OneCodeUnitACharacter, UnchangedFrames, ::testing::ValuesIn(framesCases),
                         caseName);

} // namespace
} // namespace glimm
