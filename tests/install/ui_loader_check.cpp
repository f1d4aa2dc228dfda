// Loads a .ui file holding a marquee with Loop off, a Text, a pace and colours through
// QUiLoader, finding the marquee only through the Designer plugin in PLUGIN_DIR, as
// Designer and a host's loader would. Links no Glimm code of its own. Exits 0 when a live
// marquee with the form's properties came out and shows its text in its colours.
#include <QApplication>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QUiLoader>
#include <QWidget>
#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    if (argc != 3) {
        std::fputs("usage: ui_loader_check PLUGIN_DIR FORM.ui\n", stderr);
        return 2;
    }
    QUiLoader loader;
    loader.clearPluginPaths();
    loader.addPluginPath(QString::fromLocal8Bit(argv[1]));
    if (!loader.availableWidgets().contains(QStringLiteral("glimm::TGlimmage"))) {
        std::fputs("ui_loader_check: the plugin does not offer glimm::TGlimmage\n", stderr);
        return 1;
    }
    QFile form(QString::fromLocal8Bit(argv[2]));
    if (!form.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "ui_loader_check: cannot open %s\n", argv[2]);
        return 2;
    }
    const std::unique_ptr<QWidget> window(loader.load(&form));
    QWidget* marquee = window ? window->findChild<QWidget*>(QStringLiteral("marquee")) : nullptr;
    if (marquee == nullptr || !marquee->inherits("glimm::TGlimmage")) {
        std::fprintf(stderr, "ui_loader_check: no live marquee in the form: %s\n",
                     qPrintable(loader.errorString()));
        return 1;
    }
    if (marquee->property("Loop") != QVariant(false) ||
        marquee->property("Enabled") != QVariant(false) ||
        marquee->property("Text") != QVariant(QStringLiteral("Open")) ||
        marquee->property("Interval") != QVariant(60) || marquee->property("Step") != QVariant(1) ||
        marquee->property("CellColor") != QVariant(QColor(Qt::red)) ||
        marquee->property("GroundColor") != QVariant(QColor(Qt::black)) ||
        // TDirection::RightToLeft, by the value Designer writes.
        marquee->property("Direction").toInt() != 2) {
        std::fputs("ui_loader_check: the marquee's properties are not the form's\n", stderr);
        return 1;
    }
    // Its text on the board, in its colours: one copy, drawn, and only red on black.
    window->show();
    QMetaObject::invokeMethod(marquee, "Execute");
    // The workers' glyphs come in through the event loop; the first ones are drawn at once.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    const QImage frame = marquee->grab().toImage().convertToFormat(QImage::Format_RGB32);
    bool red = false;
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            const QRgb pixel = frame.pixel(x, y);
            if (pixel != qRgb(0, 0, 0) && pixel != qRgb(255, 0, 0)) {
                std::fputs("ui_loader_check: the board is not drawn in the form's colours\n",
                           stderr);
                return 1;
            }
            red = red || pixel == qRgb(255, 0, 0);
        }
    }
    if (!red) {
        std::fputs("ui_loader_check: the form's text is not on the board\n", stderr);
        return 1;
    }
    return 0;
}
