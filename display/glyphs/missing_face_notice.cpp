#include "glyphs/missing_face_notice.h"

#include <QLoggingCategory>
#include <QString>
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

// What the notice is about: a script, or emoji, which no script names.
struct Missing {
    QString what;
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
            return Missing{QStringLiteral("emoji"), "fonts-noto-color-emoji"};
        }
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(point, &status);
        if (U_FAILURE(status) || script == USCRIPT_COMMON || script == USCRIPT_INHERITED) {
            continue;
        }
        const QString name = QString::fromLatin1(uscript_getName(script));
        switch (script) {
        case USCRIPT_HAN:
        case USCRIPT_HIRAGANA:
        case USCRIPT_KATAKANA:
        case USCRIPT_HANGUL:
        case USCRIPT_BOPOMOFO:
            return Missing{name, "fonts-noto-cjk"};
        default:
            return Missing{name, "fonts-noto"};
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
    qCWarning(fontsCategory,
              "no installed face draws %s text, shown as replacement characters; "
              "install %s",
              qUtf8Printable(missing->what), missing->package);
}

} // namespace glimm
