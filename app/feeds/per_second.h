#pragma once

#include <QTimer>
#include <functional>

namespace glimm::app {

// Lets the first few of a second through and counts the rest, handing the count over once
// the second ends, so that a flood of input turns into a few outputs and a count, and none
// is lost uncounted. The count takes the place of the next second's first: under a flood
// that goes on, one count a second goes out and nothing else.
class PerSecond {
public:
    // `held` has the count of a second that held any back.
    PerSecond(int perSecond, std::function<void(qint64 held)> held);

    // Whether one more may go now; one that may not is counted.
    bool pass();
    // Counts one that could not go for another reason, for the second's count.
    void hold();

private:
    void endSecond();

    int perSecond_;
    std::function<void(qint64)> held_;
    QTimer second_;
    int passed_ = 0;
    qint64 heldCount_ = 0;
};

} // namespace glimm::app
