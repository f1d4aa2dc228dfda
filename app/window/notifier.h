#pragma once

#include "text/notification.h"

#include <QObject>
#include <QTimer>
#include <deque>
#include <optional>

namespace glimm::app {

class TForm1;

// Shows notifications on a window's board, one at a time, and gives the standing text
// back when none is left:
// - a notification takes the board at once, unless one of the same or a higher priority
//   shows; then it waits, higher priorities first, then in the order they came;
// - one with the id of a notification waiting or showing replaces it, keeping its place
//   in the order of arrival, and taking the turn its new priority gives it;
// - it shows for exactly its copies, or for its seconds (counted while the board runs), or
//   until it is dismissed;
// - at most MaxWaiting wait: one more drops the oldest of the lowest priority.
class Notifier : public QObject {
    Q_OBJECT

public:
    static constexpr int MaxWaiting = MaxWaitingNotifications;

    explicit Notifier(TForm1& form, QObject* parent = nullptr);

    void take(Notification notification);
    // Ends the notification with `id`, or with none the one showing.
    void dismiss(const QString& id);

    // What shows, if a notification does.
    const Notification* showing() const { return showing_ ? &showing_->notification : nullptr; }
    qsizetype waitingCount() const { return static_cast<qsizetype>(waiting_.size()); }

    // How a notification's turn goes: what the events and lines call it.
    enum class State { Showing, Done, Dismissed, Dropped };
    static const char* stateName(State state);

signals:
    void changed(const glimm::app::Notification& notification, glimm::app::Notifier::State state);

private:
    struct Entry {
        Notification notification;
        // The order it came in, kept when it is replaced or interrupted.
        quint64 arrival = 0;
    };

    // Shows it, or has it wait, by its priority against the one showing.
    void place(Entry entry);
    // Puts `replacement` in the place of the one showing.
    void replaceShowing(Entry replacement);
    void show(Entry entry);
    // Whether its turn ends after its copies (not held, and no seconds given).
    static bool countsCopies(const Notification& notification);
    // The notification showing has had its turn; the next one shows, or the standing text.
    void finish(State state);
    // Waits in its turn.
    void enqueue(Entry entry);
    void copyShown(const QString& text);
    void boardRunning(bool running);

    TForm1& form_;
    std::optional<Entry> showing_;
    int copiesShown_ = 0;
    // By turn: the first is next.
    std::deque<Entry> waiting_;
    quint64 arrivals_ = 0;
    // The showing notification's seconds; stopped, with what is left, while the board
    // is paused.
    QTimer clock_;
    int millisecondsLeft_ = 0;
};

} // namespace glimm::app
