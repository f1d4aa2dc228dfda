// The sign board in a Qt Quick application: the scene is main.qml, and the Marquee type
// comes from the installed QML module Glimm (qml6-module-glimm, or a prefix on
// QML_IMPORT_PATH). Nothing of Glimm is linked here.
#include <QGuiApplication>
#include <QQmlApplicationEngine>

int main(int argc, char** argv)
{
    QGuiApplication application(argc, argv);
    QQmlApplicationEngine engine;
    // A scene that cannot load (no module Glimm, say) ends the program, as QML's own
    // runner does.
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &application,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/main.qml")));
    return application.exec();
}
