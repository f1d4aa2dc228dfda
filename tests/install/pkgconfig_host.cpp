// A host built with nothing but the flags pkg-config gives for glimm: it makes a marquee,
// hands it a text and runs it for one copy, through the shared library alone.
#include <glimm/glimmage.h>
#include <glimm/text_source.h>

#include <QApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    glimm::StringList lines({QStringLiteral("pkg-config")});
    glimm::TGlimmage marquee;
    marquee.resize(320, 64);
    marquee.setLines(&lines);
    marquee.Execute();
    if (!marquee.Enabled() || lines.Text() != QStringLiteral("pkg-config\r\n")) {
        std::fputs("pkgconfig_host: the marquee did not take its text\n", stderr);
        return 1;
    }
    return 0;
}
