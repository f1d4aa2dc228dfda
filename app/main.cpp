#include "application.h"
#include "command_line.h"
#include "startup.h"
#include "style_manager.h"
#include "unit1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    using namespace glimm::app;
    const CommandLine command = ReadCommandLine(ProgramArguments(argc, argv));
    if (!command.options) {
        return Report(command);
    }
    if (!DisplayAvailable()) {
        return ReportNoDisplay();
    }
    QApplication application(argc, argv);
    return RunGuarded([&command] {
        Initialize();
        TStyleManager().TrySetStyle(QStringLiteral("Charcoal Dark Slate"), true);
        TForm1 Form1;
        ShowMainWindow(Form1, *command.options);
        return QApplication::exec();
    });
}
