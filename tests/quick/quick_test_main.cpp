#include <QtQuickTest>

// Qt Quick Test's runner for the module's QML tests: `-input` names the test files,
// `-import` the module's folder.
QUICK_TEST_MAIN(glimm_quick)
