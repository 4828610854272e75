/*
 * Works on two texts of the terminal simulator: its tab-separated parameter file and the bytes it
 * has received. The functions that take the file's text do the parsing; their counterparts read
 * the file from the program folder and pass it on, so an unreadable file leads to an empty result.
 */
#include "tests/support/terminal_text.h"

#include <sstream>

#include "tests/support/program_folder.h"
#include "tests/support/temp_dir.h"

namespace m3qtest {

std::string SimulatorDataWith(const std::string& label, const std::string& value) {
    return WithListedValue(ReadFile(ProgramDir() + "/dtu-sim-data/m3q27_parameters.tsv"), label,
                           value);
}

std::string WithListedValue(std::string data, const std::string& label, const std::string& value) {
    const std::size_t at = data.find("\t" + label + "\t");
    if (at == std::string::npos) {
        return {};
    }
    // Skips the label and the tabs around it. In "1\tAPN\tcmnet\t0" the match is at 1 and the
    // label has 3 characters, so the value starts at 6 and ends before the tab at 11.
    const std::size_t from = at + label.size() + 2;
    // When the value is the last thing in the text this is npos, and the replacement then runs to
    // the end.
    const std::size_t end = data.find_first_of("\t\n", from);
    return data.replace(from, end - from, value);
}

std::map<std::string, std::string> SimulatorValues() {
    return SimulatorValuesOf(ReadFile(ProgramDir() + "/dtu-sim-data/m3q27_parameters.tsv"));
}

std::map<std::string, std::string> SimulatorValuesOf(const std::string& data) {
    std::stringstream in(data);
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::vector<std::string> fields;
        std::stringstream split(line);
        for (std::string field; std::getline(split, field, '\t');) {
            fields.push_back(field);
        }
        if (fields.size() >= 3) {
            // emplace keeps the first value when a label is listed twice.
            values.emplace(fields[1], fields[2]);
        }
    }
    return values;
}

std::vector<std::string> WritesIn(const std::string& received, std::size_t from) {
    std::vector<std::string> writes;
    for (std::size_t at = received.find("AT+", from); at != std::string::npos;
         at = received.find("AT+", at + 1)) {
        const std::size_t end = received.find_first_of("\r\n", at);
        const std::string command = received.substr(at, end - at);
        // Commands without a value, such as AT+SHOW, have no '=' and are left out.
        if (command.find('=') != std::string::npos) {
            writes.push_back(command);
        }
    }
    return writes;
}

int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    // Moving on by one character finds overlapping matches: "aa" stands twice in "aaa".
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace m3qtest
