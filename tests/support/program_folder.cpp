#include "tests/support/program_folder.h"

namespace m3qtest {

std::string ProgramDir() {
    return M3Q_PROGRAM_DIR;
}

std::string SkinFolder(const std::string& language) {
    return ProgramDir() + "/skin/" + (language == "zh" ? "M3Q27conifgRes" : "M3Q27conifgENRes");
}

std::string SimulatorProgram() {
    return ProgramDir() + "/dtu-sim";
}

}  // namespace m3qtest
