#pragma once

#include <QMap>
#include <QPalette>
#include <QString>

namespace glimm::app {

// The looks carried inside the program, each a JSON file in the Qt resources that names
// itself: {"name": ..., "base": a QStyle key such as "Fusion", "palette": {role: colour},
// "disabled": {role: colour}}.
class TStyleManager {
public:
    static constexpr const char* DefaultDirectory = ":/styles";

    // Reads every style in `directory`; throws std::runtime_error when one cannot be read.
    explicit TStyleManager(const QString& directory = QString::fromLatin1(DefaultDirectory));

    QStringList StyleNames() const;

    // Applies the style called `name`, in any case, to the whole application. When there
    // is none of that name, shows a message if asked to and returns false; the
    // application keeps the look it has.
    bool TrySetStyle(const QString& name, bool showErrorDialog = true) const;

    struct Style {
        QString name;
        QString base;
        QPalette palette;
    };

private:
    // Keyed by the lower-case name, so that lookups ignore case.
    QMap<QString, Style> styles_;
};

} // namespace glimm::app
