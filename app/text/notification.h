#pragma once

#include <glimm/glimmage.h>

#include <QByteArray>
#include <QColor>
#include <QString>
#include <QStringList>
#include <optional>

namespace glimm::app {

// How the board looks and moves; what is left out stays as the board has it.
struct BoardLook {
    std::optional<QColor> cellColor;
    std::optional<QColor> groundColor;
    std::optional<int> interval;
    std::optional<int> step;
    std::optional<TGlimmage::TDirection> direction;
};

// A message that takes the board from its standing text for a while and gives it back.
struct Notification {
    QString text;
    // What the sender calls it, to replace or dismiss it later; empty when it gave none.
    QString id;
    // Higher ones show first, and take the board from a lower one showing.
    int priority = 0;
    // It shows until it is dismissed (hold), or else for `seconds` of the board running,
    // or else for `repeat` copies.
    bool hold = false;
    std::optional<int> milliseconds;
    int repeat = 1;
    BoardLook look;
    // Where it came from, as lines name it ("MQTT topic signs/hall/notify"); empty when
    // it came from nowhere a line need name.
    QString source;
};

inline constexpr int MaxPriority = 9;
inline constexpr int MaxRepeat = 1000;
inline constexpr int MaxNotificationSeconds = 24 * 60 * 60;
inline constexpr qsizetype MaxNotificationIdLength = 64;
// How many notifications may wait for the board.
inline constexpr int MaxWaitingNotifications = 64;

// A notification read from a message, or why it is refused.
struct NotificationRead {
    std::optional<Notification> notification;
    // A few words, when refused: "'repeat' must be a whole number from 1 to 1000".
    QString error;
    // Keys of a JSON object that mean nothing here; the rest of it still counts.
    QStringList unknownKeys;
};

// Reads a notification: a plain text under the message rules, or, when it starts with
// '{' (or is a JSON array, which is refused), a JSON object {"text": …, "repeat": N, "seconds": S,
// "hold": true, "priority": 0–9, "id": …, "color": …, "background": …, "interval": …, "step": …,
// "direction": …} whose values are held to the command line's ranges.
NotificationRead readNotification(const QByteArray& payload);

} // namespace glimm::app
