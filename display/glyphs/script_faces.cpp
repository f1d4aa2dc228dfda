#include "glyphs/script_faces.h"

#include <QFontDatabase>
#include <QStringList>
#include <map>
#include <mutex>
#include <unicode/uscript.h>

namespace glimm {
namespace {

// The first script `text` names, or Common when it names none.
UScriptCode scriptOf(QStringView text)
{
    for (const char32_t character : text.toUcs4()) {
        UErrorCode status = U_ZERO_ERROR;
        const UScriptCode script = uscript_getScript(static_cast<UChar32>(character), &status);
        if (U_SUCCESS(status) && script != USCRIPT_COMMON && script != USCRIPT_INHERITED &&
            script != USCRIPT_UNKNOWN) {
            return script;
        }
    }
    return USCRIPT_COMMON;
}

// Scripts the board's own faces draw, and those whose face fontconfig chooses by the
// reader's language (a Japanese and a Chinese face draw the same Han character otherwise).
bool keepsItsFaces(UScriptCode script)
{
    switch (script) {
    case USCRIPT_COMMON:
    case USCRIPT_LATIN:
    case USCRIPT_GREEK:
    case USCRIPT_CYRILLIC:
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_HANGUL:
    case USCRIPT_BOPOMOFO:
        return true;
    default:
        return false;
    }
}

// The installed Noto face made for `script` ("Noto Sans Devanagari"; Tibetan has a serif
// face only), or nothing. Looked for once a script: asking the font database is slow the
// first time, and every renderer of every board asks.
QString faceMadeFor(UScriptCode script)
{
    static std::mutex guard;
    static std::map<UScriptCode, QString> faces;
    const std::lock_guard lock(guard);
    const auto known = faces.find(script);
    if (known != faces.end()) {
        return known->second;
    }
    // Noto names its faces for the script as Unicode does, with spaces for underscores.
    const QString name = QString::fromLatin1(uscript_getName(script)).replace(u'_', u' ');
    QString face;
    for (const QString& style : {QStringLiteral("Noto Sans "), QStringLiteral("Noto Serif ")}) {
        if (QFontDatabase::hasFamily(style + name)) {
            face = style + name;
            break;
        }
    }
    faces.emplace(script, face);
    return face;
}

// The script of `text`, or of `context` when `text` names none: a danda takes its word's.
UScriptCode scriptOf(QStringView text, QStringView context)
{
    const UScriptCode script = scriptOf(text);
    return script == USCRIPT_COMMON ? scriptOf(context) : script;
}

} // namespace

QString FaceForScriptOf(QStringView text, QStringView context)
{
    const UScriptCode script = scriptOf(text, context);
    return script == USCRIPT_COMMON ? QString() : faceMadeFor(script);
}

QFont WithFaceForScriptOf(const QFont& font, QStringView text, QStringView context)
{
    const UScriptCode script = scriptOf(text, context);
    if (keepsItsFaces(script)) {
        return font;
    }
    const QString face = faceMadeFor(script);
    if (face.isEmpty()) {
        return font;
    }
    // The board's faces are a family and the faces that stand in for it, and Qt tries a
    // font's families before any family's stand-ins: the stand-ins are named here, in
    // their order, so that the script's face comes after every one of them.
    QStringList families = font.families();
    for (const QString& family : font.families()) {
        families += QFont::substitutes(family);
    }
    families += face;
    QFont withFace = font;
    withFace.setFamilies(families);
    return withFace;
}

} // namespace glimm
