#pragma once
// Decoding of the database commands' record arguments: a JSON object read by field name, or a
// JSON array of every field in declaration order.
//
//   RecordDecoder r(v, "NewSession");
//   r.field("id", s.id).field("cwd", s.cwd);
//   if (auto ok = r.finish(); !ok) return std::unexpected(ok.error());
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/decode.hpp"

namespace moriv::db {

class RecordDecoder {
public:
    RecordDecoder(const Json& v, std::string_view record_name) : v_(v), name_(record_name), by_name_(v, record_name) {}

    template <class T>
    RecordDecoder& field(std::string_view key, T& out) {
        by_name_.field(key, out);
        by_position_.push_back([&out](const Json& j) -> DecodeResult {
            auto d = Decode<T>::from(j);
            if (!d) return std::unexpected(d.error());
            out = std::move(*d);
            return {};
        });
        return *this;
    }

    DecodeResult finish() {
        if (!v_.is_array()) return by_name_.finish();
        // Every field must be there, optional ones included (null allowed).
        const std::size_t n = by_position_.size();
        for (std::size_t i = 0; i < n; ++i) {
            if (i >= v_.size())
                return std::unexpected("invalid length " + std::to_string(i) + ", expected struct " + name_ + " with " +
                                       std::to_string(n) + (n == 1 ? " element" : " elements"));
            if (auto r = by_position_[i](v_[i]); !r) return r;
        }
        if (v_.size() > n)
            return std::unexpected("invalid length " + std::to_string(v_.size()) + ", expected fewer elements in array");
        return {};
    }

private:
    const Json& v_;
    std::string name_;
    RecordReader by_name_;
    std::vector<std::function<DecodeResult(const Json&)>> by_position_;
};

}  // namespace moriv::db
