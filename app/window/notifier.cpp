#include "window/notifier.h"

#include <glimm/glimmage.h>

#include "window/unit1.h"

#include <algorithm>

namespace glimm::app {

Notifier::Notifier(TForm1& form, QObject* parent)
    : QObject(parent)
    , form_(form)
    , clock_(this)
{
    clock_.setSingleShot(true);
    // A coarse timer may say it has more left than it was started with, and every pause
    // would then add to the notification's seconds.
    clock_.setTimerType(Qt::PreciseTimer);
    connect(&clock_, &QTimer::timeout, this, [this] { finish(State::Done); });
    connect(form.Glimmage1, &TGlimmage::CopyShown, this, &Notifier::copyShown);
    connect(form.Glimmage1, &TGlimmage::EnabledChanged, this, &Notifier::boardRunning);
}

const char* Notifier::stateName(State state)
{
    switch (state) {
    case State::Showing:
        return "showing";
    case State::Done:
        return "done";
    case State::Dismissed:
        return "dismissed";
    case State::Dropped:
        return "dropped";
    }
    return "";
}

void Notifier::take(Notification notification)
{
    if (!notification.id.isEmpty()) {
        if (showing_ && showing_->notification.id == notification.id) {
            replaceShowing({std::move(notification), showing_->arrival});
            return;
        }
        const auto same = std::find_if(waiting_.begin(), waiting_.end(), [&](const Entry& entry) {
            return entry.notification.id == notification.id;
        });
        if (same != waiting_.end()) {
            // In the place of the one it replaces, and with its new priority: one raised
            // above the one showing interrupts it, as a newcomer would.
            Entry replacement{std::move(notification), same->arrival};
            waiting_.erase(same);
            place(std::move(replacement));
            return;
        }
    }
    place({std::move(notification), arrivals_++});
}

void Notifier::place(Entry entry)
{
    if (!showing_) {
        show(std::move(entry));
    } else if (entry.notification.priority > showing_->notification.priority) {
        // The one interrupted has its turn again, from its start, when its priority's
        // turn comes.
        Entry interrupted = std::move(*showing_);
        showing_.reset();
        enqueue(std::move(interrupted));
        show(std::move(entry));
    } else {
        enqueue(std::move(entry));
    }
}

void Notifier::replaceShowing(Entry replacement)
{
    // One lowered below another that waits gives the board up to it, as if it had waited.
    if (!waiting_.empty() &&
        waiting_.front().notification.priority > replacement.notification.priority) {
        showing_.reset();
        Entry next = std::move(waiting_.front());
        waiting_.pop_front();
        enqueue(std::move(replacement));
        show(std::move(next));
        return;
    }
    show(std::move(replacement));
}

void Notifier::dismiss(const QString& id)
{
    if (showing_ && (id.isEmpty() || showing_->notification.id == id)) {
        finish(State::Dismissed);
        return;
    }
    if (id.isEmpty()) {
        return;
    }
    const auto same = std::find_if(waiting_.begin(), waiting_.end(),
                                   [&](const Entry& entry) { return entry.notification.id == id; });
    if (same != waiting_.end()) {
        const Notification dismissed = std::move(same->notification);
        waiting_.erase(same);
        emit changed(dismissed, State::Dismissed);
    }
}

void Notifier::enqueue(Entry entry)
{
    const auto before = std::find_if(waiting_.begin(), waiting_.end(), [&](const Entry& other) {
        return other.notification.priority < entry.notification.priority ||
               (other.notification.priority == entry.notification.priority &&
                other.arrival > entry.arrival);
    });
    waiting_.insert(before, std::move(entry));
    if (static_cast<int>(waiting_.size()) > MaxWaiting) {
        // The lowest priority waits at the back, its oldest first.
        const int lowest = waiting_.back().notification.priority;
        const auto oldest = std::find_if(waiting_.begin(), waiting_.end(), [&](const Entry& other) {
            return other.notification.priority == lowest;
        });
        const Notification dropped = std::move(oldest->notification);
        waiting_.erase(oldest);
        emit changed(dropped, State::Dropped);
    }
}

void Notifier::show(Entry entry)
{
    clock_.stop();
    copiesShown_ = 0;
    showing_ = std::move(entry);
    const Notification& notification = showing_->notification;
    form_.showNotice(notification.text, notification.look);
    // A notification counted in copies shows exactly that many: the board stops refilling
    // once the last is on it, so that no part of one more shows before the standing text
    // comes back. Showing, the board has appended the first.
    form_.Glimmage1->setLoop(!countsCopies(notification) || notification.repeat > 1);
    if (!notification.hold && notification.milliseconds) {
        millisecondsLeft_ = *notification.milliseconds;
        if (form_.Glimmage1->Enabled()) {
            clock_.start(millisecondsLeft_);
        }
    }
    emit changed(notification, State::Showing);
}

void Notifier::finish(State state)
{
    clock_.stop();
    const Notification ended = std::move(showing_->notification);
    showing_.reset();
    emit changed(ended, state);
    if (showing_) {
        // Whoever heard of it has already put another on the board.
        return;
    }
    if (waiting_.empty()) {
        form_.endNotice();
        return;
    }
    Entry next = std::move(waiting_.front());
    waiting_.pop_front();
    show(std::move(next));
}

void Notifier::copyShown(const QString& text)
{
    if (!showing_) {
        return;
    }
    const Notification& notification = showing_->notification;
    if (!countsCopies(notification) || text != notification.text) {
        return;
    }
    if (++copiesShown_ >= notification.repeat) {
        finish(State::Done);
        return;
    }
    // A copy is appended when the one before it starts to leave, so as the k-th has gone
    // the board holds the (k + 1)-th: when that is the last, it appends no more.
    if (copiesShown_ + 1 >= notification.repeat) {
        form_.Glimmage1->setLoop(false);
    }
}

bool Notifier::countsCopies(const Notification& notification)
{
    return !notification.hold && !notification.milliseconds;
}

void Notifier::boardRunning(bool running)
{
    if (!showing_ || showing_->notification.hold || !showing_->notification.milliseconds) {
        return;
    }
    if (running && !clock_.isActive()) {
        clock_.start(millisecondsLeft_);
    } else if (!running && clock_.isActive()) {
        millisecondsLeft_ = std::max(1, clock_.remainingTime());
        clock_.stop();
    }
}

} // namespace glimm::app
