#include "text/font_family.h"

#include <QStringConverter>
#include <algorithm>
#include <fontconfig/fontconfig.h>
#include <memory>

namespace glimm::app {
namespace {

// Longer than any family a face carries; a longer name is a mistake, not a face.
constexpr qsizetype MostFamilyBytes = 256;

bool isFamilyName(const QByteArray& name)
{
    if (name.isEmpty() || name.size() > MostFamilyBytes) {
        return false;
    }
    QStringDecoder utf8(QStringConverter::Utf8);
    const QString decoded = utf8.decode(name);
    return !utf8.hasError() && std::none_of(decoded.begin(), decoded.end(), [](QChar c) {
        return c.category() == QChar::Other_Control;
    });
}

// How fontconfig tells family names apart: not by case, nor by spaces.
QString comparable(QString family)
{
    family.remove(u' ');
    return family.toCaseFolded();
}

template <typename T, void (*destroy)(T*)> struct Destroy {
    void operator()(T* object) const { destroy(object); }
};
using Pattern = std::unique_ptr<FcPattern, Destroy<FcPattern, FcPatternDestroy>>;
using ObjectSet = std::unique_ptr<FcObjectSet, Destroy<FcObjectSet, FcObjectSetDestroy>>;
using FontSet = std::unique_ptr<FcFontSet, Destroy<FcFontSet, FcFontSetDestroy>>;

} // namespace

std::optional<QString> installedFontFamily(const QByteArray& name)
{
    if (!isFamilyName(name)) {
        return std::nullopt;
    }
    const auto* wanted = reinterpret_cast<const FcChar8*>(name.constData());
    const QString wantedFamily = comparable(QString::fromUtf8(name));
    const Pattern pattern(FcPatternCreate());
    const ObjectSet families(FcObjectSetBuild(FC_FAMILY, nullptr));
    if (!pattern || !families || !FcPatternAddString(pattern.get(), FC_FAMILY, wanted)) {
        return std::nullopt;
    }
    // The faces that have the family among theirs: none when it is installed nowhere.
    const FontSet faces(FcFontList(nullptr, pattern.get(), families.get()));
    if (!faces) {
        return std::nullopt;
    }
    for (int face = 0; face < faces->nfont; ++face) {
        FcChar8* family = nullptr;
        for (int n = 0;
             FcPatternGetString(faces->fonts[face], FC_FAMILY, n, &family) == FcResultMatch; ++n) {
            const QString named = QString::fromUtf8(reinterpret_cast<const char*>(family));
            if (comparable(named) == wantedFamily) {
                return named;
            }
        }
    }
    return std::nullopt;
}

} // namespace glimm::app
