#include <glimm/ui_font.h>

#include <QStringList>

namespace glimm {

QFont UiFont()
{
    static const QString face = [] {
        const QString name = QStringLiteral("Segoe UI");
        QFont::insertSubstitutions(name, {QStringLiteral("Open Sans"), QStringLiteral("Noto Sans"),
                                          QStringLiteral("DejaVu Sans")});
        return name;
    }();
    return QFont(face);
}

} // namespace glimm
