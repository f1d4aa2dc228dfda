// The marquee on Designer's canvas, made through the plugin as Designer makes it, and as
// QUiLoader makes it at run time.
#include <glimm/board_colours.h>
#include <glimm/glimmage.h>

#include <QDomDocument>
#include <QPluginLoader>
#include <QtUiPlugin/QDesignerCustomWidgetInterface>
#include <gtest/gtest.h>
#include <memory>

namespace glimm {
namespace {

constexpr QSize BoardSize{320, 64};

QDesignerCustomWidgetInterface& plugin()
{
    static QPluginLoader loader(QStringLiteral(GLIMM_DESIGNER_PLUGIN));
    auto* widgets = qobject_cast<QDesignerCustomWidgetInterface*>(loader.instance());
    if (widgets == nullptr) {
        throw std::runtime_error(loader.errorString().toStdString());
    }
    return *widgets;
}

std::unique_ptr<TGlimmage> madeByPlugin()
{
    std::unique_ptr<TGlimmage> marquee(qobject_cast<TGlimmage*>(plugin().createWidget(nullptr)));
    marquee->resize(BoardSize);
    marquee->show();
    return marquee;
}

// What a marquee of its own shows with its first copy put where it starts.
QImage firstCopyOf(const QString& text, QColor cells = QColor::fromRgb(BoardWhite),
                   TGlimmage::TCellShape shape = TGlimmage::TCellShape::Square)
{
    TGlimmage marquee;
    marquee.setSharedRun(false);
    marquee.setText(text);
    marquee.setCellColor(cells);
    marquee.setCellShape(shape);
    marquee.resize(BoardSize);
    marquee.show();
    marquee.Restart();
    return marquee.frame();
}

bool isBlank(const QImage& frame)
{
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            if (frame.pixel(x, y) != BoardGrey) {
                return false;
            }
        }
    }
    return true;
}

// First in the file: the plugin is one object in the process, and this is it before
// Designer has initialised it.
TEST(DesignerPreview, OnlyDesignerShowsAStoppedBoardsText)
{
    ASSERT_FALSE(plugin().isInitialized());
    const auto atRunTime = madeByPlugin();
    atRunTime->setText(QStringLiteral("Hello"));
    EXPECT_TRUE(isBlank(atRunTime->frame())) << "a stopped board as it always was";
    EXPECT_TRUE(atRunTime->SharedRun());

    plugin().initialize(nullptr);
    ASSERT_TRUE(plugin().isInitialized());
    const auto onCanvas = madeByPlugin();
    onCanvas->setText(QStringLiteral("Hello"));
    EXPECT_FALSE(isBlank(onCanvas->frame()));
    EXPECT_EQ(onCanvas->frame(), firstCopyOf(QStringLiteral("Hello")));
    EXPECT_FALSE(onCanvas->Enabled()) << "standing still";
}

// The property editor shows what the form will do: a marquee the form makes at run time
// shares the run unless SharedRun is unticked, whatever run the preview keeps for itself.
TEST(DesignerPreview, ShowsAndSavesTheFormsSharedRunNotThePreviewsOwn)
{
    plugin().initialize(nullptr);
    const auto marquee = madeByPlugin();
    EXPECT_EQ(marquee->property("SharedRun"), QVariant(true));

    marquee->setText(QStringLiteral("Hello"));
    ASSERT_TRUE(marquee->setProperty("SharedRun", false));
    EXPECT_EQ(marquee->property("SharedRun"), QVariant(false)) << "unticked, saved as such";
    ASSERT_TRUE(marquee->setProperty("SharedRun", true));
    EXPECT_EQ(marquee->property("SharedRun"), QVariant(true));
    // Ticked or not, the preview keeps its own run, and its own text with it.
    const auto other = madeByPlugin();
    other->setText(QStringLiteral("Other"));
    EXPECT_EQ(marquee->frame(), firstCopyOf(QStringLiteral("Hello")));
}

TEST(DesignerPreview, TheWidgetBoxNamesItForWhatItIsAtASizeThatFitsANewForm)
{
    QDomDocument xml;
    ASSERT_TRUE(xml.setContent(plugin().domXml()));
    const QString shown = xml.documentElement().attribute(QStringLiteral("displayname"));
    for (const char* word : {"marquee", "sign", "glimm"}) {
        EXPECT_TRUE(shown.contains(QLatin1String(word), Qt::CaseInsensitive))
            << "a search for " << word << " misses " << shown.toStdString();
    }
    const QDomElement rect = xml.elementsByTagName(QStringLiteral("rect")).at(0).toElement();
    const QSize size(rect.firstChildElement(QStringLiteral("width")).text().toInt(),
                     rect.firstChildElement(QStringLiteral("height")).text().toInt());
    // Designer's default form is 400 x 300; the board still draws glyphs (a cell a pixel
    // or more high).
    EXPECT_LE(size.width(), 400);
    EXPECT_LE(size.height(), 300);
    EXPECT_GE(size.height(), 32);
}

TEST(DesignerPreview, FollowsEveryEditAtOnce)
{
    plugin().initialize(nullptr);
    const auto marquee = madeByPlugin();
    marquee->setText(QStringLiteral("Hello"));
    // A second board of the same form keeps its own text, and leaves the first its own.
    const auto other = madeByPlugin();
    other->setText(QStringLiteral("Other"));
    EXPECT_EQ(marquee->frame(), firstCopyOf(QStringLiteral("Hello")));
    EXPECT_EQ(other->frame(), firstCopyOf(QStringLiteral("Other")));

    marquee->setText(QStringLiteral("Bye"));
    EXPECT_EQ(marquee->frame(), firstCopyOf(QStringLiteral("Bye")));
    marquee->setCellColor(QColor(255, 176, 0));
    EXPECT_EQ(marquee->frame(), firstCopyOf(QStringLiteral("Bye"), QColor(255, 176, 0)));
    marquee->setCellShape(TGlimmage::TCellShape::Dot);
    EXPECT_EQ(marquee->frame(),
              firstCopyOf(QStringLiteral("Bye"), QColor(255, 176, 0), TGlimmage::TCellShape::Dot));
    marquee->setGroundColor(Qt::black);
    EXPECT_EQ(marquee->frame().pixel(0, 0), qRgb(0, 0, 0));

    // A board that grows from too low for glyphs gets its copy once it can show one.
    marquee->resize(BoardSize.width(), 8);
    marquee->resize(BoardSize);
    marquee->setCellColor(QColor::fromRgb(BoardWhite));
    marquee->setCellShape(TGlimmage::TCellShape::Square);
    marquee->setGroundColor(QColor::fromRgb(BoardGrey));
    EXPECT_EQ(marquee->frame(), firstCopyOf(QStringLiteral("Bye")));
}

} // namespace
} // namespace glimm
