/*
 * Limits calls with a timer that runs only when needed: the first call starts it, and a second
 * that held nothing back stops it.
 */
#include "feeds/per_second.h"

namespace glimm::app {

PerSecond::PerSecond(int perSecond, std::function<void(qint64 held)> held)
    : perSecond_(perSecond)
    , held_(std::move(held))
{
    second_.setInterval(1000);
    QObject::connect(&second_, &QTimer::timeout, [this] { endSecond(); });
}

bool PerSecond::pass()
{
    if (!second_.isActive()) {
        second_.start();
    }
    if (passed_ < perSecond_) {
        ++passed_;
        return true;
    }
    ++heldCount_;
    return false;
}

void PerSecond::hold()
{
    if (!second_.isActive()) {
        second_.start();
    }
    ++heldCount_;
}

void PerSecond::endSecond()
{
    passed_ = 0;
    if (heldCount_ == 0) {
        second_.stop();
        return;
    }
    held_(std::exchange(heldCount_, 0));
    // The new second starts as used up, so pass() refuses until the next timeout.
    passed_ = perSecond_;
}

} // namespace glimm::app
