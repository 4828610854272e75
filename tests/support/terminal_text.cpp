#include "tests/support/terminal_text.h"

#include "tests/support/program_folder.h"
#include "tests/support/temp_dir.h"

namespace m3qtest {

std::string simulatorDataWith(const std::string& label, const std::string& value) {
    std::string data = readFile(ProgramDir() + "/dtu-sim-data/m3q27_parameters.tsv");
    const std::size_t at = data.find("\t" + label + "\t");
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t from = at + label.size() + 2;
    const std::size_t end = data.find_first_of("\t\n", from);
    return data.replace(from, end - from, value);
}

std::vector<std::string> writesIn(const std::string& received, std::size_t from) {
    std::vector<std::string> writes;
    for (std::size_t at = received.find("AT+", from); at != std::string::npos;
         at = received.find("AT+", at + 1)) {
        const std::size_t end = received.find_first_of("\r\n", at);
        const std::string command = received.substr(at, end - at);
        if (command.find('=') != std::string::npos) {
            writes.push_back(command);
        }
    }
    return writes;
}

int countOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace m3qtest
