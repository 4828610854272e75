/*
 * Gives the paths of the built program, its skins and its simulator, and copies what a test needs
 * into another folder.
 */
#include "tests/support/program_folder.h"

#include <filesystem>

namespace m3qtest {

std::string ProgramDir() {
    return M3Q_PROGRAM_DIR;
}

std::string SkinFolder(const std::string& language) {
    // Any language other than "zh" gets the English folder.
    return ProgramDir() + "/skin/" + (language == "zh" ? "M3Q27conifgRes" : "M3Q27conifgENRes");
}

std::string SimulatorProgram() {
    return ProgramDir() + "/dtu-sim";
}

std::string CopyProgramFolder(const std::string& folder) {
    namespace fs = std::filesystem;
    const fs::path from = ProgramDir();
    const auto options = fs::copy_options::recursive | fs::copy_options::overwrite_existing;
    // Existing files are overwritten, so copying into the same folder again works. The target
    // folder itself must already exist.
    fs::copy_file(from / "m3q27-config", fs::path(folder) / "m3q27-config", options);
    fs::copy(from / "skin", fs::path(folder) / "skin", options);
    if (fs::exists(from / "Help.txt")) {
        fs::copy_file(from / "Help.txt", fs::path(folder) / "Help.txt", options);
    }
    return folder;
}

}  // namespace m3qtest
