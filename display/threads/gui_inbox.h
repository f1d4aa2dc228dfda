#pragma once

#include <QSocketNotifier>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace glimm {

// How work done on other threads comes back to the GUI thread, whoever did it: values are
// handed over by value under a std::mutex, and the GUI thread's event loop is woken
// through an eventfd that a socket notifier watches. Plain system primitives, so that
// ThreadSanitizer sees every hand-over.
//
// Made and destroyed on the GUI thread, where `receive` is called with every value left
// since the last call, oldest first. A poster (a job on another thread) holds a Slot, which
// outlives the inbox harmlessly: what it leaves after the inbox has gone is dropped.
template <typename Value> class GuiInbox {
public:
    using Receive = std::function<void(std::vector<Value>)>;

    explicit GuiInbox(Receive receive)
        : shared_(std::make_shared<Shared>())
        , receive_(std::move(receive))
    {
        if (shared_->wake >= 0) {
            notifier_ = std::make_unique<QSocketNotifier>(shared_->wake, QSocketNotifier::Read);
            QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                             [this] { takeIn(); });
        }
    }
    GuiInbox(const GuiInbox&) = delete;
    GuiInbox& operator=(const GuiInbox&) = delete;

    // Whether the GUI thread can be woken at all (the system gave an eventfd); if not,
    // nothing posted ever arrives, and the owner does the work itself.
    bool canWake() const { return notifier_ != nullptr; }

    // What a poster holds: leave() may be called from any thread.
    class Slot {
    public:
        void leave(Value value) const
        {
            bool first = false;
            {
                const std::lock_guard lock(shared_->mutex);
                first = shared_->values.empty();
                shared_->values.push_back(std::move(value));
            }
            // One wake-up for a batch that piles up while the GUI thread is busy: it reads
            // the eventfd before it takes the batch, so a value left after that wakes it
            // again.
            if (first) {
                const std::uint64_t one = 1;
                (void)::write(shared_->wake, &one, sizeof one);
            }
        }

    private:
        friend class GuiInbox;
        explicit Slot(std::shared_ptr<typename GuiInbox::Shared> shared)
            : shared_(std::move(shared))
        {
        }
        std::shared_ptr<typename GuiInbox::Shared> shared_;
    };
    Slot slot() const { return Slot(shared_); }

    // Takes in what has been left so far, now, on the GUI thread.
    void takeIn()
    {
        std::uint64_t count = 0;
        (void)::read(shared_->wake, &count, sizeof count);
        std::vector<Value> values;
        {
            const std::lock_guard lock(shared_->mutex);
            values.swap(shared_->values);
        }
        if (!values.empty()) {
            receive_(std::move(values));
        }
    }

private:
    struct Shared {
        Shared()
            : wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
        {
        }
        Shared(const Shared&) = delete;
        Shared& operator=(const Shared&) = delete;
        ~Shared()
        {
            if (wake >= 0) {
                ::close(wake);
            }
        }
        const int wake;
        std::mutex mutex;
        std::vector<Value> values;
    };

    std::shared_ptr<Shared> shared_;
    Receive receive_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace glimm
