// Work shared by threads, one on each core, without letting an exception
// escape a thread (which would end the converter on the spot).
#pragma once

#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace converter {

// Runs work(1) ... work(count - 1) on threads of their own and work(0) on
// this one, and waits for them all; an exception is thrown again here once
// all have ended (the lowest worker's first). Where a thread cannot start,
// fewer workers run: returns how many did (at least this thread's).
template <typename Work> int OnThreads(int count, Work work) {
    std::vector<std::exception_ptr> failed(size_t(count > 1 ? count : 1));
    std::vector<std::thread> threads;
    for (int which = 1; which < count; ++which) {
        try {
            threads.emplace_back([&failed, &work, which] {
                try {
                    work(which);
                } catch (...) {
                    failed[size_t(which)] = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    try {
        work(0);
    } catch (...) {
        failed[0] = std::current_exception();
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const std::exception_ptr& e : failed)
        if (e)
            std::rethrow_exception(e);
    return int(threads.size()) + 1;
}

// Runs fn(first, last) over [0, count) in two halves, the second half on a
// second thread; all on this one when the count is small or no thread can start.
template <typename Fn> void InHalves(int count, Fn fn) {
    const int middle = count / 2;
    if (count < 64) {
        fn(0, count);
        return;
    }
    // Without a second thread, this one takes the second half too.
    if (OnThreads(2, [&](int half) { half == 0 ? fn(0, middle) : fn(middle, count); }) < 2)
        fn(middle, count);
}

} // namespace converter
