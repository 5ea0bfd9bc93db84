// The table writer fed from any JSON either fails cleanly or writes CSV in which
// every line has as many fields as the header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "core/table/person_table.h"

namespace {

// Field count of each CSV record (quoted fields may hold commas, quotes and line
// breaks); aborts on text that is not well-formed CSV.
std::size_t count_fields(std::string_view csv, std::size_t& pos) {
    std::size_t fields = 1;
    bool quoted = false;
    bool field_start = true;
    while (pos < csv.size()) {
        const char c = csv[pos++];
        if (quoted) {
            if (c == '"') {
                if (pos < csv.size() && csv[pos] == '"') {
                    ++pos;
                } else {
                    quoted = false;
                }
            }
            continue;
        }
        if (c == '"') {
            if (!field_start) std::abort();
            quoted = true;
            field_start = false;
        } else if (c == ',') {
            ++fields;
            field_start = true;
        } else if (c == '\r') {
            if (pos >= csv.size() || csv[pos] != '\n') std::abort();
            ++pos;
            return fields;
        } else {
            if (c == '\n') std::abort();
            field_start = false;
        }
    }
    std::abort();  // every record ends with CR LF
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    brinmoor::json::Value value;
    try {
        value = brinmoor::json::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const brinmoor::json::ParseError&) {
        return 0;
    }
    std::ostringstream out;
    try {
        brinmoor::write_person_table(value, out);
    } catch (const std::runtime_error&) {
        return 0;
    }
    const std::string csv = out.str();
    std::size_t pos = 0;
    const std::size_t header = count_fields(csv, pos);
    while (pos < csv.size())
        if (count_fields(csv, pos) != header) std::abort();
    return 0;
}
