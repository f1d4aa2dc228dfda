#pragma once

#include <glimm/glimmage.h>

#include "text/notification.h"

#include <QObject>
#include <QString>

namespace glimm::app {

// Where new texts for a running sign come from: a followed file, lines on standard input
// or an MQTT broker. A feed checks what it receives against the message rules, says what
// it refuses in one line on standard error, and hands over only texts that may be shown;
// the window neither knows nor cares where a text came from.
class TextFeed : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The window tells the feed whether its board runs, so that a feed can pass it on.
    virtual void boardRunning(bool running) { Q_UNUSED(running); }
    // And what it shows, and which way it moves, so that a feed can say so far away.
    virtual void boardText(const QString& text) { Q_UNUSED(text); }
    virtual void boardDirection(TGlimmage::TDirection direction) { Q_UNUSED(direction); }
    // A copy of `text` has scrolled off the board.
    virtual void boardShowedCopy(const QString& text) { Q_UNUSED(text); }
    // A notification has had a turn on the board: "showing", "done", "dismissed" or
    // "dropped".
    virtual void boardNotification(const Notification& notification, const char* state)
    {
        Q_UNUSED(notification);
        Q_UNUSED(state);
    }

signals:
    // A new whole text for the sign.
    void textArrived(const QString& text);
    // Somebody far away asked to start (true) or pause (false) the sign.
    void switchAsked(bool run);
    // Somebody far away asked the board to move another way.
    void directionAsked(glimm::TGlimmage::TDirection direction);
    // A notification for the board, and a word to end one: the one showing, or with an
    // id, that one.
    void notificationArrived(const glimm::app::Notification& notification);
    void dismissAsked(const QString& id);
    // The feed cannot go on, and the sign must not run without it: why, in a clause.
    void failed(const QString& why);
};

} // namespace glimm::app
