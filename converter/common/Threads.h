// Work beside the main thread: shared by threads, one on each core; on a
// thread of its own; or handed from threads that make it to threads that
// take it through a bounded queue. No exception escapes a thread (which
// would end the converter on the spot).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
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

// What an exception that ended some work says: its what(), and "out of
// memory" for an allocation that failed.
inline std::string WhyItEnded(const std::exception_ptr& e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
        return "out of memory";
    } catch (const std::exception& caught) {
        return caught.what();
    } catch (...) {
        return "an unknown failure";
    }
}

// Work on a thread of its own beside this one, joined when it is asked for
// and at the latest when the worker goes.
class Worker {
public:
    Worker() = default;
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() { join(); }

    // Starts the work; false, with why in *error, when no thread can start.
    bool start(std::function<void()> work, std::string* error = nullptr) {
        try {
            m_thread = std::thread([this, work = std::move(work)] {
                try {
                    work();
                } catch (...) {
                    m_failure = WhyItEnded(std::current_exception());
                }
            });
        } catch (const std::system_error& e) {
            if (error)
                *error = e.what();
            return false;
        }
        return true;
    }
    bool running() const { return m_thread.joinable(); }
    // Waits for the work to end; "" or what the exception that ended it said.
    std::string join() {
        if (m_thread.joinable())
            m_thread.join();
        return m_failure;
    }

private:
    std::thread m_thread;
    std::string m_failure;
};

// Items handed from the threads that make them to the threads that take
// them, at most `room` held at once: those waiting and those taken and not
// yet done. A room of 0 holds one only while a taker waits for it (an item
// too large to hold ahead is made when it is asked for). Either side may
// stop the queue with a reason, after which nothing more is made or taken;
// the first reason is kept.
template <typename T> class WorkQueue {
public:
    explicit WorkQueue(size_t room) : m_room(room) {}
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    // Waits until there is room for one more; false once the queue is stopped.
    bool awaitRoom() {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return hasRoom() || m_stopped; });
        return !m_stopped;
    }
    // Adds an item, once there is room; false, the item dropped, once the
    // queue is stopped.
    bool push(T item) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return hasRoom() || m_stopped; });
        if (m_stopped)
            return false;
        m_items.push_back(std::move(item));
        m_changed.notify_all();
        return true;
    }
    // The next item, waiting for one; nothing once the queue is closed and
    // empty, or stopped. Each item taken is done() when the taker is done.
    std::optional<T> take() {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return !m_items.empty() || m_closed || m_stopped; });
        --m_waiting;
        if (m_stopped || m_items.empty())
            return std::nullopt;
        T item = std::move(m_items.front());
        m_items.pop_front();
        ++m_inHand;
        m_changed.notify_all();
        return item;
    }
    void done() {
        const std::lock_guard lock(m_mutex);
        --m_inHand;
        m_changed.notify_all();
    }
    // No more items are coming: the takers take what is left, then nothing.
    void close() {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_changed.notify_all();
    }
    // Stops both sides, the items held dropped; the first reason is kept.
    void stop(std::string why) {
        const std::lock_guard lock(m_mutex);
        if (!m_stopped)
            m_reason = std::move(why);
        m_stopped = true;
        m_items.clear();
        m_changed.notify_all();
    }
    bool stopped() const {
        const std::lock_guard lock(m_mutex);
        return m_stopped;
    }
    std::string reason() const {
        const std::lock_guard lock(m_mutex);
        return m_reason;
    }
    // Another room, for the items made from now on.
    void setRoom(size_t room) {
        const std::lock_guard lock(m_mutex);
        m_room = room;
        m_changed.notify_all();
    }

private:
    bool hasRoom() const { return m_items.size() + m_inHand < m_room || (m_items.empty() && m_waiting > 0); }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<T> m_items;
    size_t m_room;
    size_t m_inHand = 0;
    size_t m_waiting = 0;
    bool m_closed = false;
    bool m_stopped = false;
    std::string m_reason;
};

} // namespace converter
