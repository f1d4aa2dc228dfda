#include "window/app_icon.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

// Writes the program's icon as DIR/<size>.png for every size it is drawn at.
int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    if (argc != 2 || !QDir().mkpath(QString::fromLocal8Bit(argv[1]))) {
        std::fputs("usage: glimm_icons DIR\n", stderr);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    for (const int size : glimm::app::IconSizes) {
        if (!glimm::app::DrawAppIcon(size).save(dir.filePath(QStringLiteral("%1.png").arg(size)))) {
            std::fprintf(stderr, "glimm_icons: cannot write the %d-pixel icon\n", size);
            return 1;
        }
    }
    return 0;
}
