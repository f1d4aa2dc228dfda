#include "glyphs/missing_face_notice.h"

#include <QFontDatabase>
#include <QLoggingCategory>
#include <QString>
#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <set>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace glimm {
namespace {

// Named for the program: Qt's default message pattern puts a category's name first, so the
// line reads as the program's own ("glimm: ...").
Q_LOGGING_CATEGORY(fontsCategory, "glimm")

// Scripts that no face in Debian draws: newer than its Noto faces.
bool debianHasNoFaceFor(UScriptCode script)
{
    switch (script) {
    case USCRIPT_CHORASMIAN:
    case USCRIPT_CYPRO_MINOAN:
    case USCRIPT_DIVES_AKURU:
    case USCRIPT_KAWI:
    case USCRIPT_KHITAN_SMALL_SCRIPT:
    case USCRIPT_MAKASAR:
    case USCRIPT_NAG_MUNDARI:
    case USCRIPT_NANDINAGARI:
    case USCRIPT_OLD_UYGHUR:
    case USCRIPT_TANGSA:
    case USCRIPT_TOTO:
    case USCRIPT_VITHKUQI:
        return true;
    default:
        return false;
    }
}

bool anyInstalled(std::initializer_list<QString> families)
{
    return std::any_of(families.begin(), families.end(),
                       [](const QString& family) { return QFontDatabase::hasFamily(family); });
}

// What the notice is about: a script, or emoji, which no script names; the first character
// of it that no installed face has; and the Debian package whose faces draw it, when that
// is not installed. With the package installed (a face made for the script, or for emoji,
// that lacks a character newer than it), or none in Debian, there is nothing to install.
struct Missing {
    QString what;
    char32_t character;
    const char* package;
};

std::optional<Missing> missingOf(QStringView cluster)
{
    for (const char32_t character : cluster.toUcs4()) {
        const auto point = static_cast<UChar32>(character);
        const auto category = static_cast<UCharCategory>(u_charType(point));
        if (category == U_UNASSIGNED || category == U_PRIVATE_USE_CHAR || category == U_SURROGATE ||
            u_hasBinaryProperty(point, UCHAR_NONCHARACTER_CODE_POINT)) {
            return std::nullopt;
        }
        if (u_hasBinaryProperty(point, UCHAR_EMOJI_PRESENTATION)) {
            const bool installed = anyInstalled({QStringLiteral("Noto Color Emoji")});
            return Missing{QStringLiteral("emoji"), character,
                           installed ? nullptr : "fonts-noto-color-emoji"};
        }
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(point, &status);
        if (U_FAILURE(status) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED) {
            continue;
        }
        const QString name = QString::fromLatin1(uscript_getName(script)).replace(u'_', u' ');
        switch (script) {
        case USCRIPT_HAN:
        case USCRIPT_HIRAGANA:
        case USCRIPT_KATAKANA:
        case USCRIPT_HANGUL:
        case USCRIPT_BOPOMOFO: {
            const bool installed = anyInstalled({QStringLiteral("Noto Sans CJK SC"),
                                                 QStringLiteral("Noto Sans CJK JP"),
                                                 QStringLiteral("Noto Serif CJK SC")});
            return Missing{name, character, installed ? nullptr : "fonts-noto-cjk"};
        }
        default: {
            // Noto Sans comes with the faces of every other script Debian has.
            const bool installed =
                debianHasNoFaceFor(script) || anyInstalled({QStringLiteral("Noto Sans")});
            return Missing{name, character, installed ? nullptr : "fonts-noto-core"};
        }
        }
    }
    return std::nullopt;
}

} // namespace

void noteMissingFace(QStringView cluster)
{
    const std::optional<Missing> missing = missingOf(cluster);
    if (!missing) {
        return;
    }
    static std::mutex guard;
    static std::set<QString> said;
    {
        const std::lock_guard lock(guard);
        if (!said.insert(missing->what).second) {
            return;
        }
    }
    if (missing->package != nullptr) {
        qCWarning(fontsCategory,
                  "no installed face draws %s text, shown as replacement characters; "
                  "install %s",
                  qUtf8Printable(missing->what), missing->package);
    } else {
        qCWarning(fontsCategory,
                  "no installed face has U+%04X (%s); it shows as the replacement character",
                  static_cast<unsigned>(missing->character), qUtf8Printable(missing->what));
    }
}

} // namespace glimm
