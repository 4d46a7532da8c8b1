#pragma once
// A password or key passphrase: moved, never copied, and wiped when it goes. Taking one from a
// string wipes that string too, so the handler's copy does not linger either.
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_read.hpp"

namespace moriv::ssh {

using platform::wipe;

class Secret {
public:
    Secret() = default;
    static Secret take(std::string& from) {
        Secret s;
        s.value_.reserve(from.size());
        s.value_.append(from);
        wipe(from);
        return s;
    }
    Secret(Secret&& o) noexcept {
        value_.reserve(o.value_.size());
        value_.append(o.value_);
        wipe(o.value_);
    }
    Secret& operator=(Secret&& o) noexcept {
        if (this != &o) {
            wipe(value_);
            value_.reserve(o.value_.size());
            value_.append(o.value_);
            wipe(o.value_);
        }
        return *this;
    }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    ~Secret() { wipe(value_); }

    const char* c_str() const { return value_.c_str(); }
    std::string_view view() const { return value_; }

private:
    std::string value_;
};

}  // namespace moriv::ssh
