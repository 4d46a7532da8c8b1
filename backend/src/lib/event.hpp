#pragma once
// An event the back end sends to its pages, declared once: its name and its payload type. The
// declaration gives the payload's JSON and its type in the command list, from which the page's
// event map and typed `listen` are generated.
//
//   struct PtyExit {
//       std::string id;
//   };
//   MORIV_RECORD(PtyExit, (id))
//   MORIV_EVENT(PtyExit, "pty-exit")                       // the payload is the record
//
//   struct FsChanged {
//       std::string root;
//   };
//   MORIV_EVENT(FsChanged, "fs-changed", &FsChanged::root) // the payload is that one member itself
//
//   struct MenuSettings {};
//   MORIV_EVENT(MenuSettings, "menu://settings")           // no payload (null)
//
// sent with `app.emit(PtyExit{id})`. Put the macro after the struct (and its MORIV_RECORD), in
// the struct's namespace. An event is listed once the program holds a call that sends it: the
// typed `emit` enters it into `listed_events()`, so what is sent and what is listed cannot part.
#include <exception>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "lib/json.hpp"
#include "lib/record.hpp"

namespace moriv {

template <class T>
struct EventDecl {
    std::string_view name;
};

template <class T, class M>
struct MemberEventDecl {
    std::string_view name;
    M T::* value;
};

template <class T>
constexpr EventDecl<T> event_decl(std::string_view name) {
    return {name};
}
template <class T, class M>
constexpr MemberEventDecl<T, M> event_decl(std::string_view name, M T::* value) {
    return {name, value};
}

template <class T>
concept DeclaredEvent = requires { moriv_event(static_cast<T*>(nullptr)); };

template <DeclaredEvent T>
constexpr std::string_view event_name() {
    return moriv_event(static_cast<T*>(nullptr)).name;
}

namespace event_detail {
template <class D>
struct member_of {
    static constexpr bool value = false;
};
template <class T, class M>
struct member_of<MemberEventDecl<T, M>> {
    static constexpr bool value = true;
    using type = M;
};
template <class T>
using decl_of = decltype(moriv_event(static_cast<T*>(nullptr)));
}  // namespace event_detail

template <DeclaredEvent T>
Json event_payload(const T& event) {
    using D = event_detail::decl_of<T>;
    if constexpr (event_detail::member_of<D>::value) return Json(event.*(moriv_event(static_cast<T*>(nullptr)).value));
    else if constexpr (Record<T>) return Json(event);
    else return Json(nullptr);
}

// The payload's type as the command list names it (see TypeName).
template <DeclaredEvent T>
Json event_payload_type(TypeCatalog& c) {
    using D = event_detail::decl_of<T>;
    if constexpr (event_detail::member_of<D>::value) return type_name<typename event_detail::member_of<D>::type>(c);
    else if constexpr (Record<T>) return type_name<T>(c);
    else return "null";
}

// Every event this program can send, by name: the payload type and the records it names.
struct ListedEvent {
    Json payload;
    Json records;
};
const std::map<std::string, ListedEvent, std::less<>>& listed_events();
// What --list-commands prints for them: [{"name", "payload", "records"}], sorted by name.
Json describe_events();

namespace event_detail {
void log_undelivered(std::string_view event, const std::exception& e);
void list_event(std::string_view name, Json (*describe)(TypeCatalog&));
// One entry per event type, made before main by the first `emit` of it that the program holds.
template <DeclaredEvent T>
inline const bool listed = (list_event(event_name<T>(), &event_payload_type<T>), true);
}  // namespace event_detail

// A declared event's name and payload now, for a pipeline that holds events back before it sends
// them (the preview's gate, through AppHandle::emit_untyped); listed as by `emit`.
template <DeclaredEvent T>
std::pair<std::string, Json> encode_event(const T& event) {
    static_cast<void>(event_detail::listed<T>);
    return {std::string(event_name<T>()), event_payload(event)};
}

}  // namespace moriv

// MORIV_EVENT(Type, "name") or MORIV_EVENT(Type, "name", &Type::member)
#define MORIV_EVENT(T, NAME, ...) \
    constexpr auto moriv_event(T*) { return ::moriv::event_decl<T>(NAME __VA_OPT__(, ) __VA_ARGS__); }
