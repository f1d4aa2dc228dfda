#include "text/notification.h"

#include "text/direction_name.h"
#include "text/message_text.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace glimm::app {
namespace {

// A JSON number that is a whole number from `least` to `most`.
std::optional<int> wholeNumber(const QJsonValue& value, int least, int most)
{
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (number != std::floor(number) || number < least || number > most) {
        return std::nullopt;
    }
    return static_cast<int>(number);
}

// A text of the message: well-formed, without NUL, as a file's would have to be. JSON's
// escapes can spell what bytes could not.
std::optional<QString> textProblem(const QString& text)
{
    if (text.isEmpty()) {
        return QStringLiteral("the text is empty");
    }
    if (!QStringView(text).isValidUtf16()) {
        return QStringLiteral("the text holds half of a surrogate pair");
    }
    if (text.contains(QChar(u'\0'))) {
        return QStringLiteral("the text holds a NUL character");
    }
    return std::nullopt;
}

NotificationRead refused(QString why)
{
    return {std::nullopt, std::move(why), {}};
}

QString wrong(const char* key, const char* what)
{
    return QStringLiteral("'%1' must be %2").arg(QLatin1String(key), QLatin1String(what));
}

NotificationRead readObject(const QJsonObject& object)
{
    Notification notification;
    NotificationRead read;
    static const QStringList known = {
        QStringLiteral("text"),  QStringLiteral("repeat"),     QStringLiteral("seconds"),
        QStringLiteral("hold"),  QStringLiteral("priority"),   QStringLiteral("id"),
        QStringLiteral("color"), QStringLiteral("background"), QStringLiteral("interval"),
        QStringLiteral("step"),  QStringLiteral("direction")};
    for (auto entry = object.begin(); entry != object.end(); ++entry) {
        if (!known.contains(entry.key())) {
            read.unknownKeys.append(entry.key());
        }
    }

    const QJsonValue text = object.value(QStringLiteral("text"));
    if (!text.isString()) {
        return refused(wrong("text", "a string"));
    }
    notification.text = text.toString();
    if (const auto problem = textProblem(notification.text)) {
        return refused(*problem);
    }
    if (notification.text.toUtf8().size() > MaxMessageBytes) {
        return refused(QStringLiteral("the text is larger than 1 MiB"));
    }

    if (const QJsonValue id = object.value(QStringLiteral("id")); !id.isUndefined()) {
        // Trimmed, as a dismissal's id is: " door" could never be dismissed otherwise.
        const QString trimmed = id.toString().trimmed();
        if (!id.isString() || trimmed.isEmpty() || trimmed.size() > MaxNotificationIdLength ||
            textProblem(trimmed)) {
            return refused(wrong("id", "a string of 1 to 64 characters"));
        }
        notification.id = trimmed;
    }
    if (const QJsonValue value = object.value(QStringLiteral("priority")); !value.isUndefined()) {
        const auto priority = wholeNumber(value, 0, MaxPriority);
        if (!priority) {
            return refused(wrong("priority", "a whole number from 0 to 9"));
        }
        notification.priority = *priority;
    }
    if (const QJsonValue value = object.value(QStringLiteral("repeat")); !value.isUndefined()) {
        const auto repeat = wholeNumber(value, 1, MaxRepeat);
        if (!repeat) {
            return refused(wrong("repeat", "a whole number from 1 to 1000"));
        }
        notification.repeat = *repeat;
    }
    if (const QJsonValue value = object.value(QStringLiteral("seconds")); !value.isUndefined()) {
        const double seconds = value.toDouble(-1);
        if (!value.isDouble() || !(seconds > 0) || seconds > MaxNotificationSeconds) {
            return refused(wrong("seconds", "a number above 0, at most 86400"));
        }
        notification.milliseconds = std::max(1, static_cast<int>(std::lround(seconds * 1000)));
    }
    if (const QJsonValue value = object.value(QStringLiteral("hold")); !value.isUndefined()) {
        if (!value.isBool()) {
            return refused(wrong("hold", "true or false"));
        }
        notification.hold = value.toBool();
    }

    BoardLook& look = notification.look;
    if (const QJsonValue value = object.value(QStringLiteral("interval")); !value.isUndefined()) {
        look.interval = wholeNumber(value, TGlimmage::MinInterval, TGlimmage::MaxInterval);
        if (!look.interval) {
            return refused(wrong("interval", "milliseconds from 10 to 10000"));
        }
    }
    if (const QJsonValue value = object.value(QStringLiteral("step")); !value.isUndefined()) {
        look.step = wholeNumber(value, 1, 2);
        if (!look.step) {
            return refused(wrong("step", "1 or 2"));
        }
    }
    if (const QJsonValue value = object.value(QStringLiteral("direction")); !value.isUndefined()) {
        look.direction = directionNamed(value.toString().toStdString());
        if (!value.isString() || !look.direction) {
            return refused(wrong("direction", "auto, ltr or rtl"));
        }
    }
    for (const auto& [key, colour] :
         {std::pair{"color", &look.cellColor}, std::pair{"background", &look.groundColor}}) {
        const QJsonValue value = object.value(QLatin1String(key));
        if (value.isUndefined()) {
            continue;
        }
        *colour = QColor::fromString(value.toString());
        if (!value.isString() || !(*colour)->isValid()) {
            return refused(wrong(key, "a colour: a name such as red, or #rrggbb"));
        }
    }
    read.notification = std::move(notification);
    return read;
}

} // namespace

NotificationRead readNotification(const QByteArray& payload)
{
    // The message rules first: a JSON object is a text too.
    const MessageText message = decodeMessage(payload);
    if (!message.ok()) {
        return refused(message.error);
    }
    const QString trimmed = message.text.trimmed();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message.text.toUtf8(), &error);
    // A text that starts with a bracket may well be a plain text ("[Door] open"), unless
    // it is JSON all through.
    const bool json = trimmed.startsWith(u'{') ||
                      (trimmed.startsWith(u'[') && error.error == QJsonParseError::NoError);
    if (!json) {
        if (const auto problem = textProblem(message.text)) {
            return refused(*problem);
        }
        Notification notification;
        notification.text = message.text;
        return {std::move(notification), {}, {}};
    }
    if (error.error != QJsonParseError::NoError) {
        return refused(
            QStringLiteral("not JSON: %1 at byte %2").arg(error.errorString()).arg(error.offset));
    }
    if (!document.isObject()) {
        return refused(QStringLiteral("not a JSON object"));
    }
    return readObject(document.object());
}

} // namespace glimm::app
