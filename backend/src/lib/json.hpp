#pragma once
// One JSON type for the whole back end: insertion-ordered, so records keep their declared key order.
#include <nlohmann/json.hpp>

namespace moriv {
using Json = nlohmann::ordered_json;
}
