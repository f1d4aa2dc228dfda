#pragma once

#include "threads/background_thread.h"

#include <memory>
#include <type_traits>
#include <utility>

namespace glimm {

// Hands the system back the free pages of the heap: a megabyte's records, let go of, leave
// tens of megabytes free that the allocator would otherwise keep for the process.
void GiveBackFreedMemory();

// Lets go of `value` on the background thread rather than this one: destroying the records
// or keys of a megabyte of text takes tens of milliseconds, a step's worth, that the GUI
// thread has no need to wait for. What `value` holds must be nobody else's but for shared,
// atomically counted parts (glyphs, cluster keys), which is what a run's records and a
// copy's keys are.
template <class T> void ReleaseElsewhere(T&& value)
{
    RunInBackground([held = std::make_shared<std::decay_t<T>>(std::forward<T>(value))]() mutable {
        held.reset();
        GiveBackFreedMemory();
    });
}

} // namespace glimm
