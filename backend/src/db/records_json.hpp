#pragma once
// JSON helpers shared by the records of the database commands.
#include <optional>

#include "lib/json.hpp"

namespace moriv::db {

template <class T>
Json nullable(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

}  // namespace moriv::db
