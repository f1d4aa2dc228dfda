#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <optional>

namespace glimm::app {

// Hands the window the texts a feed brings. A text is applied at once, unless the last one
// was applied less than its own cost ago: then it waits until that much time has passed,
// and only the newest text that came meanwhile is applied. A stream of large texts (a
// megabyte takes the memo a good part of a second) thus takes at most about half of the
// window's time, and the board moves and the window answers in between.
class TextPacer : public QObject {
public:
    explicit TextPacer(std::function<void(const QString&)> apply, QObject* parent = nullptr);

    void take(const QString& text);

private:
    void applyNow(const QString& text);
    void applyWaiting();

    std::function<void(const QString&)> apply_;
    std::optional<QString> waiting_;
    // Since the last text was applied, and how long applying it took.
    QElapsedTimer sinceLast_;
    qint64 lastCost_ = 0;
    QTimer due_;
};

} // namespace glimm::app
