// The Qt Quick item and the widget draw the same board: after the same steps, the scene
// graph shows, pixel for pixel, the frame the widget shows.
#include <glimm/glimmage.h>

#include "../named_cases.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace glimm {
namespace {

struct Look {
    const char* name;
    QString text;
    // Extra QML properties of the item, and the same set on the widget.
    QString properties;
    void (*setWidget)(TGlimmage&);
    int steps;
    // Widths that are no whole number of cells cut the last column (the first, moving
    // right); lamps are drawn from four pixels a cell.
    QSize size = {320, 64};
    friend std::ostream& operator<<(std::ostream& out, const Look& look) { return out << look.name; }
};

void nothingMore(TGlimmage&) {}

const Look looks[] = {
    {"LatinAtTheStart", QStringLiteral("Hello, world"), {}, nothingMore, 0},
    {"LatinScrolling", QStringLiteral("Hello, world"), {}, nothingMore, 37},
    {"ArabicMovesRight", QStringLiteral("مرحبا بكم"), {}, nothingMore, 23},
    {"ArabicCutAtTheLeft", QStringLiteral("مرحبا بكم"), {}, nothingMore, 23, {333, 70}},
    {"LatinCutAtTheRight", QStringLiteral("Hello, world"), {}, nothingMore, 5, {333, 70}},
    {"TooLowForCells", QStringLiteral("Hello"), {}, nothingMore, 5, {320, 31}},
    {"DotsInColour", QStringLiteral("Dots"),
     QStringLiteral("cellShape: Marquee.Dot; cellColor: '#ffaa00'; groundColor: '#102030'"),
     [](TGlimmage& widget) {
         widget.setCellShape(TGlimmage::TCellShape::Dot);
         widget.setCellColor(QColor(0xff, 0xaa, 0x00));
         widget.setGroundColor(QColor(0x10, 0x20, 0x30));
     },
     29},
    {"LampsInColour",
     QStringLiteral("Dots"),
     QStringLiteral("cellShape: Marquee.Dot; cellColor: '#ffaa00'; groundColor: '#102030'"),
     [](TGlimmage& widget) {
         widget.setCellShape(TGlimmage::TCellShape::Dot);
         widget.setCellColor(QColor(0xff, 0xaa, 0x00));
         widget.setGroundColor(QColor(0x10, 0x20, 0x30));
     },
     29,
     {333, 150}},
    {"FromTheEdgeWithAGap", QStringLiteral("Gap"),
     QStringLiteral("fromEdge: true; gap: 7; step: 1; direction: Marquee.RightToLeft"),
     [](TGlimmage& widget) {
         widget.setEnterFromEdge(true);
         widget.setGap(7);
         widget.setStep(1);
         widget.setDirection(TGlimmage::TDirection::RightToLeft);
     },
     61},
    // Cells of 25 pixels: drawn as rectangles where the scene graph draws in software.
    {"LargeCells", QStringLiteral("Hello, world"), {}, nothingMore, 9, {1000, 800}},
    {"LargeCellsMovingRightCutAtTheLeft",
     QStringLiteral("\u0645\u0631\u062D\u0628\u0627 \U0001F389"),
     {},
     nothingMore,
     7,
     {1010, 810}},
    {"EmojiInTheirColours", QStringLiteral("Go \U0001F389\U0001F680"), {}, nothingMore, 13},
    {"ASerifFace", QStringLiteral("Hello, world"), QStringLiteral("font.family: 'DejaVu Serif'"),
     [](TGlimmage& widget) { widget.setFont(QFont(QStringLiteral("DejaVu Serif"))); }, 11},
    {"ASerifFaceOfItsOwnWeight", QStringLiteral("Hello, world"),
     QStringLiteral("font.family: 'DejaVu Serif'; font.weight: Font.Normal"),
     [](TGlimmage& widget) {
         QFont font(QStringLiteral("DejaVu Serif"));
         font.setWeight(QFont::Normal);
         widget.setFont(font);
     },
     11},
};

class ItemAndWidget : public ::testing::TestWithParam<Look> {};

TEST_P(ItemAndWidget, ShowTheSameFrameAfterTheSameSteps)
{
    const Look& look = GetParam();
    const QSize size = look.size;

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(GLIMM_QML_BUILD_DIR));
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport Glimm\n"
                                     "Marquee { sharedRun: false; interval: 10000; %1 }")
                          .arg(look.properties)
                          .toUtf8(),
                      QUrl());
    std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(item, nullptr) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(size);
    item->setParentItem(window.contentItem());
    item->setSize(size);
    window.show();

    TGlimmage widget;
    widget.setSharedRun(false);
    widget.setInterval(TGlimmage::MaxInterval);
    look.setWidget(widget);
    widget.resize(size);

    item->setProperty("text", look.text);
    widget.setText(look.text);
    QMetaObject::invokeMethod(item.get(), "restart");
    widget.Restart();
    for (int step = 0; step < look.steps; ++step) {
        QMetaObject::invokeMethod(item.get(), "nextStep");
        widget.nextStep();
    }

    const QImage shown = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    const QImage expected = widget.frame().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shown.size(), expected.size());
    // Something of the text is on the board, where it can be: two grounds alike would
    // prove nothing.
    if (size.height() >= FontRows) {
        ASSERT_NE(expected.copy(0, 0, 1, 1).scaled(expected.size()), expected);
    }
    EXPECT_TRUE(shown == expected);
}

TEST(MarqueeItem, ATransparentGroundShowsWhatLiesUnderIt)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(GLIMM_QML_BUILD_DIR));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Glimm\n"
                      "Rectangle { width: 320; height: 64; color: '#ff0000'\n"
                      "  Marquee { anchors.fill: parent; sharedRun: false; interval: 10000\n"
                      "            groundColor: 'transparent'; text: 'I' } }",
                      QUrl());
    std::unique_ptr<QQuickItem> scene(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(scene, nullptr) << component.errorString().toStdString();
    QQuickWindow window;
    window.resize(320, 64);
    scene->setParentItem(window.contentItem());
    window.show();
    QMetaObject::invokeMethod(scene->childItems().front(), "restart");

    const QImage shown = window.grabWindow().convertToFormat(QImage::Format_RGB32);
    // The ground is the red below; the cells of the I are the board's white.
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0xff, 0, 0));
    EXPECT_EQ(shown.pixel(shown.width() - 1, shown.height() - 1), qRgb(0xff, 0, 0));
    int white = 0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            white += shown.pixel(x, y) == qRgb(0xff, 0xff, 0xff) ? 1 : 0;
        }
    }
    EXPECT_GT(white, 0);
}

TEST(MarqueeItem, IsAnAnimationNamedByItsTextForScreenReaders)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(GLIMM_QML_BUILD_DIR));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Glimm\n"
                      "Item { width: 320; height: 64\n"
                      "  Marquee { objectName: 'plain'; sharedRun: false; text: 'Gate 4\\nBoarding' }\n"
                      "  Marquee { objectName: 'named'; sharedRun: false; text: 'Hi'\n"
                      "            Accessible.name: 'Departures' } }",
                      QUrl());
    std::unique_ptr<QQuickItem> scene(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(scene, nullptr) << component.errorString().toStdString();
    QQuickWindow window;
    scene->setParentItem(window.contentItem());
    window.show();
    auto* plain = scene->findChild<QQuickItem*>(QStringLiteral("plain"));
    auto* named = scene->findChild<QQuickItem*>(QStringLiteral("named"));
    ASSERT_TRUE(plain != nullptr && named != nullptr);

    QAccessibleInterface* board = QAccessible::queryAccessibleInterface(plain);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->role(), QAccessible::Animation);
    // Line breaks are read as spaces, as the widget's.
    EXPECT_EQ(board->text(QAccessible::Name), QStringLiteral("Gate 4 Boarding"));
    plain->setProperty("text", QStringLiteral("Gate 5"));
    EXPECT_EQ(board->text(QAccessible::Name), QStringLiteral("Gate 5"));
    // A name the author gave stands, whatever the text.
    QAccessibleInterface* authored = QAccessible::queryAccessibleInterface(named);
    ASSERT_NE(authored, nullptr);
    EXPECT_EQ(authored->text(QAccessible::Name), QStringLiteral("Departures"));
    named->setProperty("text", QStringLiteral("Bye"));
    EXPECT_EQ(authored->text(QAccessible::Name), QStringLiteral("Departures"));
}

INSTANTIATE_TEST_SUITE_P(Looks, ItemAndWidget, ::testing::ValuesIn(looks), testing::caseName);

} // namespace
} // namespace glimm
