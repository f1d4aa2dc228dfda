#include <QApplication>
#include <gtest/gtest.h>

// Widget tests run on Qt's offscreen platform: real widgets, real painting, no display.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#ifdef GLIMM_TEST_FONTS
    // The faces a test draws with, whatever else the machine has: these, and no user's own.
    qputenv("FONTCONFIG_FILE", GLIMM_TEST_FONTS);
    qputenv("XDG_DATA_HOME", GLIMM_TEST_NO_HOME);
    qputenv("XDG_CONFIG_HOME", GLIMM_TEST_NO_HOME);
    qputenv("HOME", GLIMM_TEST_NO_HOME);
#endif
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
