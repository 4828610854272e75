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
// A copy of the program folder (the executable, its skins and help) in `folder`, so that a
// test may change a skin or catalogue file without touching the build's; returns `folder`.
std::string CopyProgramFolder(const std::string& folder);

}  // namespace m3qtest
