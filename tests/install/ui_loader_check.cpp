// Loads a .ui file holding a marquee with Loop off through QUiLoader, finding the marquee
// only through the Designer plugin in PLUGIN_DIR, as Designer and a host's loader would.
// Links no Glimm code of its own. Exits 0 when a live marquee with Loop false came out.
#include <QApplication>
#include <QFile>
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
        marquee->property("Enabled") != QVariant(false)) {
        std::fputs("ui_loader_check: the marquee's properties are not the form's\n", stderr);
        return 1;
    }
    return 0;
}
