#include <cstddef>
#include <cstdint>
#include <string_view>

#include "model/parameter_table.h"
#include "model/readout_parse.h"

// Any bytes may arrive from the line or from a file; the parse must take them all.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ParameterTable table = MakeTerminalParameterTable();
    parseReadout(table, std::string_view(reinterpret_cast<const char*>(data), size));
    for (const auto& [key, row] : table) {
        if (row.value.size() > READOUT_VALUE_MAX || (row.label.empty() && !row.value.empty())) {
            __builtin_trap();
        }
    }
    return 0;
}
