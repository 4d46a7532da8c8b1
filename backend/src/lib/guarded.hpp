#pragma once
// A value reachable only through its lock. A holder that leaves by an exception poisons the lock
// for good, so later users learn that the value may be half-updated instead of reading it.
#include <exception>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

namespace moriv {

struct Poisoned {};

template <class T>
class Guarded {
public:
    template <class... A>
    explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}
    Guarded(const Guarded&) = delete;
    Guarded& operator=(const Guarded&) = delete;

    class Handle {
    public:
        T& operator*() const { return owner_->value_; }
        T* operator->() const { return &owner_->value_; }
        Handle(Handle&& o) noexcept
            : owner_(std::exchange(o.owner_, nullptr)), lock_(std::move(o.lock_)), exceptions_(o.exceptions_) {}
        Handle& operator=(Handle&&) = delete;
        ~Handle() {
            if (owner_ && std::uncaught_exceptions() > exceptions_) owner_->poisoned_ = true;
        }

    private:
        friend class Guarded;
        Handle(Guarded* g, std::unique_lock<std::mutex> l)
            : owner_(g), lock_(std::move(l)), exceptions_(std::uncaught_exceptions()) {}
        Guarded* owner_;
        std::unique_lock<std::mutex> lock_;
        int exceptions_;
    };

    // Blocks until the lock is free; fails when an earlier holder left by an exception.
    std::expected<Handle, Poisoned> lock() {
        std::unique_lock<std::mutex> l(mutex_);
        if (poisoned_) return std::unexpected(Poisoned{});
        return Handle(this, std::move(l));
    }

    bool is_poisoned() {
        std::lock_guard<std::mutex> l(mutex_);
        return poisoned_;
    }

private:
    std::mutex mutex_;
    bool poisoned_ = false;
    T value_;
};

}  // namespace moriv
