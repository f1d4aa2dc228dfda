#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>

namespace glimm::bench {

// The application, timing every event it hands out: the longest time the GUI thread was
// held by one event since the last reset is what a person feels as a stall.
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override
    {
        // Nested event loops time their own events; only the outermost one counts.
        if (depth_++ > 0) {
            const bool handled = QApplication::notify(receiver, event);
            --depth_;
            return handled;
        }
        QElapsedTimer clock;
        clock.start();
        const bool handled = QApplication::notify(receiver, event);
        longestNs_ = std::max(longestNs_, clock.nsecsElapsed());
        --depth_;
        return handled;
    }

    // The longest one event held the GUI thread since the last call, in nanoseconds.
    qint64 takeLongestNs()
    {
        const qint64 longest = longestNs_;
        longestNs_ = 0;
        return longest;
    }

    static TimedApplication& instance() { return *static_cast<TimedApplication*>(qApp); }

private:
    int depth_ = 0;
    qint64 longestNs_ = 0;
};

} // namespace glimm::bench
