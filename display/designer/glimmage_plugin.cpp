#include "glimmage_plugin.h"

#include <glimm/board_colours.h>
#include <glimm/glimmage.h>

#include "board/designer_runs.h"
#include "designer_preview.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

namespace glimm::designer {
namespace {

// The widget box's icon: a few lit cells of an "L" on the board's grey.
QIcon boardIcon()
{
    constexpr int side = 32;
    constexpr int cell = 4;
    QPixmap pixmap(side, side);
    pixmap.fill(QColor::fromRgb(BoardGrey));
    QPainter painter(&pixmap);
    const QColor lit = QColor::fromRgb(BoardWhite);
    for (int row = 1; row <= 6; ++row) {
        painter.fillRect(2 * cell, row * cell, cell, cell, lit);
    }
    for (int column = 3; column <= 5; ++column) {
        painter.fillRect(column * cell, 6 * cell, cell, cell, lit);
    }
    return QIcon(pixmap);
}

} // namespace

GlimmagePlugin::GlimmagePlugin(QObject* parent)
    : QObject(parent)
{
}

QString GlimmagePlugin::name() const
{
    return QStringLiteral("glimm::TGlimmage");
}

QString GlimmagePlugin::group() const
{
    return QStringLiteral("Display Widgets");
}

QString GlimmagePlugin::toolTip() const
{
    return QStringLiteral("Sign-board marquee: marquees share one run of glyphs unless "
                          "SharedRun is false. Set its Text, pace and colours here");
}

QString GlimmagePlugin::whatsThis() const
{
    return QStringLiteral(
        "Shows a text as an electronic sign board: glyphs of 32 × 32 lit or dark cells that "
        "scroll left and repeat without end. Marquees share one run of glyphs unless "
        "SharedRun is false: give each sign of a form its own run to give it its own text "
        "and pace. Give it a Text (or a text source with "
        "setLines() in code), set its pace with Interval (milliseconds between steps) and "
        "Step (1 or 2 cells a step), its look with CellColor and GroundColor, and start it "
        "with Enabled.");
}

QString GlimmagePlugin::includeFile() const
{
    // In angle brackets: uic then writes #include <glimm/glimmage.h>, as for any installed
    // library.
    return QStringLiteral("<glimm/glimmage.h>");
}

QIcon GlimmagePlugin::icon() const
{
    return boardIcon();
}

bool GlimmagePlugin::isContainer() const
{
    return false;
}

QWidget* GlimmagePlugin::createWidget(QWidget* parent)
{
    auto* marquee = new TGlimmage(parent);
    if (inDesigner_) {
        showAsPreview(*marquee);
    }
    return marquee;
}

void GlimmagePlugin::initialize(QDesignerFormEditorInterface*)
{
    keepOwnRunsFromNowOn();
    inDesigner_ = true;
}

bool GlimmagePlugin::isInitialized() const
{
    return inDesigner_;
}

QString GlimmagePlugin::domXml() const
{
    // The widget box lists it, and finds it, by what it is; a new one fits Designer's
    // default form (400 x 300) with room around it, its glyphs 3-pixel cells high.
    return QStringLiteral(R"xml(<ui language="c++" displayname="Sign-Board Marquee (Glimm)">
  <widget class="glimm::TGlimmage" name="marquee">
    <property name="geometry">
      <rect><x>0</x><y>0</y><width>384</width><height>96</height></rect>
    </property>
  </widget>
</ui>
)xml");
}

} // namespace glimm::designer
