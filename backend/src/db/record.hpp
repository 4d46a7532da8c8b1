#pragma once
// The database commands' records: decoded by field name or as an array of every field in
// declaration order (MORIV_RECORD with `.positional = true`), and read from a result row whose
// columns follow the record's members in declaration order.
#include <boost/describe/members.hpp>
#include <boost/mp11/algorithm.hpp>
#include <initializer_list>
#include <string>
#include <string_view>

#include "db/sqlite.hpp"
#include "lib/record.hpp"

namespace moriv::db {

// A query's text from its fixed pieces, appended in place: g++ 12 misreads
// `std::string(kSelect) + " WHERE ..."` as writing past the first string.
inline std::string query_text(std::initializer_list<std::string_view> pieces) {
    std::size_t size = 0;
    for (auto p : pieces) size += p.size();
    std::string sql;
    sql.reserve(size);
    for (auto p : pieces) sql.append(p);
    return sql;
}

// For the records not yet described: an object by name, or an array in declaration order.
class RecordDecoder : public RecordReader {
public:
    RecordDecoder(const Json& v, std::string_view record_name) : RecordReader(v, record_name, true) {}
};

// One row as the record T; column i is T's i-th member.
template <Record T>
Result<T> read_row(sqlite::Row& r) {
    T out{};
    int col = 0;
    boost::mp11::mp_for_each<boost::describe::describe_members<T, boost::describe::mod_public>>([&](auto d) {
        auto& field = out.*d.pointer;
        field = r.get<std::remove_cvref_t<decltype(field)>>(col++);
    });
    return r.finish(std::move(out));
}

}  // namespace moriv::db
