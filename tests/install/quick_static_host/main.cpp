// Makes a Marquee from the module linked in, and says what it made.
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickItem>
#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(GlimmPlugin)

int main(int argc, char* argv[])
{
    QGuiApplication application(argc, argv);
    QQmlEngine engine;
    // Where a static module keeps its qmldir: in the program's own resources.
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Glimm\nMarquee { text: \"Gate 4\"; width: 320; "
                      "height: 64 }\n",
                      QUrl());
    const std::unique_ptr<QObject> marquee(component.create());
    if (!marquee) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    std::printf("%s %s\n", marquee->metaObject()->className(),
                qPrintable(marquee->property("text").toString()));
    return 0;
}
