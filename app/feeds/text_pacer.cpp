/*
 * Times each call to apply_ and uses that cost as the least gap before the next. While due_ runs,
 * take() only replaces waiting_.
 */
#include "feeds/text_pacer.h"

#include <algorithm>

namespace glimm::app {

TextPacer::TextPacer(std::function<void(const QString&)> apply, QObject* parent)
    : QObject(parent)
    , apply_(std::move(apply))
{
    due_.setSingleShot(true);
    connect(&due_, &QTimer::timeout, this, &TextPacer::applyWaiting);
}

void TextPacer::take(const QString& text)
{
    if (!due_.isActive() && (!sinceLast_.isValid() || sinceLast_.elapsed() >= lastCost_)) {
        applyNow(text);
        return;
    }
    waiting_ = text;
    if (!due_.isActive()) {
        // The gap counts from the end of the last call: after one of 300 ms, a text 100 ms later
        // waits 200.
        due_.start(static_cast<int>(std::max<qint64>(0, lastCost_ - sinceLast_.elapsed())));
    }
}

void TextPacer::applyNow(const QString& text)
{
    QElapsedTimer cost;
    cost.start();
    apply_(text);
    lastCost_ = cost.elapsed();
    sinceLast_.start();
}

void TextPacer::applyWaiting()
{
    if (waiting_) {
        applyNow(*std::exchange(waiting_, std::nullopt));
    }
}

} // namespace glimm::app
