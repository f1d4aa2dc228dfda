#include "window/style_manager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QMetaEnum>
#include <QStyle>
#include <QStyleFactory>
#include <memory>
#include <stdexcept>

namespace glimm::app {
namespace {

[[noreturn]] void unreadable(const QString& path, const QString& why)
{
    throw std::runtime_error(
        QStringLiteral("The style %1 cannot be read: %2.").arg(path, why).toStdString());
}

void applyColours(QPalette& palette, QPalette::ColorGroup group, const QJsonObject& colours,
                  const QString& path)
{
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    for (auto it = colours.begin(); it != colours.end(); ++it) {
        bool known = false;
        const int role = roles.keyToValue(it.key().toLatin1().constData(), &known);
        const QColor colour = QColor::fromString(it.value().toString());
        if (!known || !colour.isValid()) {
            unreadable(path, QStringLiteral("\"%1\": \"%2\" is no colour role and colour")
                                 .arg(it.key(), it.value().toString()));
        }
        if (group == QPalette::All) {
            palette.setColor(static_cast<QPalette::ColorRole>(role), colour);
        } else {
            palette.setColor(group, static_cast<QPalette::ColorRole>(role), colour);
        }
    }
}

TStyleManager::Style readStyle(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        unreadable(path, file.errorString());
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (document.isNull()) {
        unreadable(path, error.errorString());
    }
    const QJsonObject json = document.object();
    TStyleManager::Style style;
    style.name = json.value(QLatin1String("name")).toString();
    style.base = json.value(QLatin1String("base")).toString(QStringLiteral("Fusion"));
    if (style.name.isEmpty()) {
        unreadable(path, QStringLiteral("it has no name"));
    }
    const std::unique_ptr<QStyle> base(QStyleFactory::create(style.base));
    if (!base) {
        unreadable(path, QStringLiteral("there is no base style \"%1\"").arg(style.base));
    }
    // Roles the file leaves out keep the base style's own colours.
    style.palette = base->standardPalette();
    applyColours(style.palette, QPalette::All, json.value(QLatin1String("palette")).toObject(),
                 path);
    applyColours(style.palette, QPalette::Disabled,
                 json.value(QLatin1String("disabled")).toObject(), path);
    return style;
}

} // namespace

TStyleManager::TStyleManager(const QString& directory)
{
    const QDir dir(directory);
    for (const QString& entry :
         dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        Style style = readStyle(dir.filePath(entry));
        styles_.insert(style.name.toLower(), std::move(style));
    }
}

QStringList TStyleManager::StyleNames() const
{
    QStringList names;
    for (const Style& style : styles_) {
        names << style.name;
    }
    return names;
}

bool TStyleManager::TrySetStyle(const QString& name, bool showErrorDialog) const
{
    const auto found = styles_.constFind(name.toLower());
    if (found == styles_.cend()) {
        if (showErrorDialog) {
            QMessageBox box(QMessageBox::Critical, QApplication::applicationDisplayName(),
                            QStringLiteral("Style \"%1\" not found.").arg(name),
                            QMessageBox::Close);
            box.exec();
        }
        return false;
    }
    QApplication::setStyle(QStyleFactory::create(found->base));
    QApplication::setPalette(found->palette);
    return true;
}

} // namespace glimm::app
