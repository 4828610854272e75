#pragma once

#include <string>

// Where the build puts the program folder and what lies in it.
namespace m3qtest {

// The build's program folder, without a trailing '/'.
std::string ProgramDir();
// The generated skin folder of a language: "zh" for the Chinese one, the English one otherwise.
std::string SkinFolder(const std::string& language);
// The terminal simulator beside the program.
std::string SimulatorProgram();

}  // namespace m3qtest
