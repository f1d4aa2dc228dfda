#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace glimm::app {

// The installed font family `name` names, as fontconfig spells it (names match whatever
// their case and spaces), or nothing when no installed face has that family, or `name` is
// no family name at all (empty, not UTF-8, with control characters, or too long).
std::optional<QString> installedFontFamily(const QByteArray& name);

} // namespace glimm::app
