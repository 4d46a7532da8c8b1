/*
 * Keeps shared pointers in one map keyed by type: manage fills it, get and shared read it. The map
 * has no lock, so manage must not run while another thread uses the registry.
 */
#pragma once
// The application's state objects, one per type, looked up by type for the life of the process.
#include <any>
#include <memory>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

namespace moriv {

std::string readable_type_name(const std::type_info& t);

class StateRegistry {
public:
    template <class T>
    void manage(std::shared_ptr<T> state) {
        // The key is the static type T, so a state is found only under the type it was registered
        // as. A second registration throws and leaves the first in place.
        auto [it, inserted] = states_.try_emplace(std::type_index(typeid(T)), std::move(state));
        if (!inserted)
            throw std::logic_error("state for type '" + readable_type_name(typeid(T)) + "' is already being managed");
    }

    template <class T>
    T& get() const {
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end())
            throw std::logic_error("state not managed for type '" + readable_type_name(typeid(T)) + "'");
        // The cast matches because manage stored a shared_ptr of the same T under this key.
        return *std::any_cast<const std::shared_ptr<T>&>(it->second);
    }

    // Unlike get, returns null for an unregistered type, and the caller shares ownership.
    template <class T>
    std::shared_ptr<T> shared() const {
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) return nullptr;
        return std::any_cast<const std::shared_ptr<T>&>(it->second);
    }

    std::size_t size() const { return states_.size(); }

private:
    std::unordered_map<std::type_index, std::any> states_;
};

}  // namespace moriv
