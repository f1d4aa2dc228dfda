#include "application.h"
#include "style_manager.h"
#include "unit1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    using namespace glimm::app;
    if (!DisplayAvailable()) {
        return ReportNoDisplay();
    }
    QApplication application(argc, argv);
    return RunGuarded([] {
        Initialize();
        TStyleManager().TrySetStyle(QStringLiteral("Charcoal Dark Slate"), true);
        TForm1 Form1;
        Form1.show();
        return QApplication::exec();
    });
}
