// Work shared by two threads, one on each core, without letting an exception
// escape a thread (which would end the converter on the spot).
#pragma once

#include <exception>
#include <system_error>
#include <thread>

namespace converter {

// Runs work(1) on a second thread and work(0) on this one, and waits for
// both; an exception of either is thrown again here once both have ended
// (this thread's first). Returns false, having run nothing, when no second
// thread can start.
template <typename Work> bool OnTwoThreads(Work work) {
    std::exception_ptr failed[2];
    std::thread second;
    try {
        second = std::thread([&] {
            try {
                work(1);
            } catch (...) {
                failed[1] = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    try {
        work(0);
    } catch (...) {
        failed[0] = std::current_exception();
    }
    second.join();
    for (const std::exception_ptr& e : failed)
        if (e)
            std::rethrow_exception(e);
    return true;
}

// Runs fn(first, last) over [0, count) in two halves, the second half on a
// second thread; all on this one when the count is small or no thread can start.
template <typename Fn> void InHalves(int count, Fn fn) {
    const int middle = count / 2;
    if (count >= 64 && OnTwoThreads([&](int half) { half == 0 ? fn(0, middle) : fn(middle, count); }))
        return;
    fn(0, count);
}

} // namespace converter
