// A form as Designer 6.4 saves it, built by uic as a host's build does it (AUTOUIC): the
// enum values it names in their class compile, and the marquee takes them.
#include <glimm/glimmage.h>

#include "ui_designer_form.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace glimm {
namespace {

TEST(DesignerForm, BuiltByUicSetsTheValuesItNames)
{
    QWidget form;
    Ui::Form ui;
    ui.setupUi(&form);
    EXPECT_EQ(ui.marquee->Text(), QStringLiteral("Open"));
    EXPECT_EQ(ui.marquee->Direction(), TGlimmage::RightToLeft);
    // Code that names a value by its enum still builds, and means the same.
    EXPECT_EQ(ui.marquee->CellShape(), TGlimmage::TCellShape::Dot);
    static_assert(TGlimmage::TDirection::RightToLeft == TGlimmage::RightToLeft);
}

} // namespace
} // namespace glimm
