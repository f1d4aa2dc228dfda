// Draws the manual's picture of the widget: a marquee as a host shows it, its first copy
// standing where it starts, from the library being documented.
//
//   glimm_marquee_picture OUT.png
#include <glimm/glimmage.h>

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: glimm_marquee_picture OUT.png\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    glimm::TGlimmage marquee;
    marquee.setText(QStringLiteral("Hello, sign board!"));
    // Three-pixel cells: each glyph and its cells are plain to see at the manual's width.
    marquee.resize(576, 96);
    marquee.Restart();
    if (!marquee.frame().save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "glimm_marquee_picture: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
