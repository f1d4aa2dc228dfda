#pragma once

#include <QByteArray>
#include <QFile>
#include <QTemporaryFile>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace glimm::testing {

// Everything the process writes on standard error while `action` runs.
inline QByteArray standardErrorOf(const std::function<void()>& action)
{
    QTemporaryFile capture;
    EXPECT_TRUE(capture.open());
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    action();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    capture.seek(0);
    return capture.readAll();
}

// Everything the process writes on standard error while `step` is called again and again,
// until what it has written satisfies `enough`, or for long enough that it never will.
inline QByteArray standardErrorUntil(const std::function<bool(const QByteArray&)>& enough,
                                     const std::function<void()>& step)
{
    QTemporaryFile capture;
    EXPECT_TRUE(capture.open());
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(capture.handle(), STDERR_FILENO);
    QByteArray said;
    for (int i = 0; i < 4000 && !enough(said); ++i) {
        step();
        std::fflush(stderr);
        QFile reader(capture.fileName());
        said = reader.open(QIODevice::ReadOnly) ? reader.readAll() : QByteArray();
    }
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    return said;
}

} // namespace glimm::testing
