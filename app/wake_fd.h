#pragma once

#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

namespace glimm::app {

// An eventfd that one thread writes to wake another that polls it, or watches it with a
// socket notifier: a plain system primitive, so ThreadSanitizer sees the hand-over.
class WakeFd {
public:
    WakeFd()
        : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }
    ~WakeFd()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    bool valid() const { return fd_ >= 0; }
    int fd() const { return fd_; }

    void wake() const
    {
        const std::uint64_t one = 1;
        // Only a full counter refuses, and then the other side is awake already.
        [[maybe_unused]] const auto written = ::write(fd_, &one, sizeof one);
    }

    void drain() const
    {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read(fd_, &count, sizeof count);
    }

private:
    int fd_;
};

} // namespace glimm::app
