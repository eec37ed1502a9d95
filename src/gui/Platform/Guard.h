// The default exception handler: an exception that leaves an event handler is
// shown in a message box with its text, and the program goes on.
#pragma once

#include <QApplication>

#include <exception>
#include <type_traits>
#include <utility>

// Shows the exception currently being handled; call it only inside a catch block.
void ShowCurrentException();

// Wraps an event handler so that no exception crosses a Qt frame.
template <typename F> auto Guarded(F handler) {
    return [handler = std::move(handler)](auto&&... args) {
        try {
            if constexpr (std::is_invocable_v<const F&, decltype(args)...>)
                handler(std::forward<decltype(args)>(args)...);
            else
                handler();
        } catch (...) {
            ShowCurrentException();
        }
    };
}

// The application object; events delivered to widgets go through the same guard.
class TApplication : public QApplication {
public:
    // Also makes the real dialogs the ones the program uses.
    TApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
