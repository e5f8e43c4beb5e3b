// The basic vocabulary of the window components: the sender type of every event, small flag sets,
// and the guard through which every component calls a handler, so that an error escaping a handler
// reaches the application's default error handler and never Qt.
#pragma once

#include <QObject>
#include <exception>
#include <functional>
#include <initializer_list>
#include <type_traits>
#include <utility>

namespace vcl {

using TObject = QObject;
using TNotifyEvent = std::function<void(TObject *Sender)>;

// Shows the error that is being handled (call only inside a catch block) through the application's
// default error handler. Never throws.
void HandleCurrentException(TObject *sender) noexcept;

// Runs f; an error escaping it goes to the default error handler. False when f failed.
template <class F> bool Guarded(TObject *sender, F &&f) noexcept
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        HandleCurrentException(sender);
        return false;
    }
}

// Calls an event when one is bound, guarded. False when the handler failed.
template <class Event, class... Args> bool Fire(TObject *sender, const Event &event, Args &&...args) noexcept
{
    if (!event)
        return true;
    return Guarded(sender, [&] { event(std::forward<Args>(args)...); });
}

// The change events of a control whose state code can set. A change made by code (inside
// FromCode) runs the handler within that call, and an error escaping the handler is raised to the
// code that made the change once Qt's signal has returned, as the class library's setters do; a
// change by the user goes to the default error handler.
class ChangeEvents {
public:
    template <class Change> void FromCode(Change &&change)
    {
        std::exception_ptr error;
        std::exception_ptr *outer = pending_;
        pending_ = &error;
        try {
            std::forward<Change>(change)();
        } catch (...) {
            pending_ = outer;
            throw;
        }
        pending_ = outer;
        if (error)
            std::rethrow_exception(error);
    }

    template <class Event, class... Args> void Notify(TObject *sender, const Event &event, Args &&...args) noexcept
    {
        if (!pending_) {
            Fire(sender, event, std::forward<Args>(args)...);
            return;
        }
        if (!event || *pending_)
            return;
        try {
            event(std::forward<Args>(args)...);
        } catch (...) {
            *pending_ = std::current_exception();
        }
    }

private:
    std::exception_ptr *pending_ = nullptr;
};

// A set of enumeration values, written like the class library's sets: {edgoEditing, edgoTabs}.
template <class E> class Set {
    static_assert(std::is_enum_v<E>);

public:
    constexpr Set() = default;
    constexpr Set(std::initializer_list<E> values)
    {
        for (E v : values)
            bits_ |= bit(v);
    }
    constexpr bool Contains(E v) const { return (bits_ & bit(v)) != 0; }
    constexpr bool operator==(const Set &) const = default;

private:
    static constexpr unsigned long long bit(E v) { return 1ull << static_cast<unsigned>(v); }
    unsigned long long bits_ = 0;
};

} // namespace vcl
