#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Process services. Every function may be called from any thread.

// The folder that holds the running executable, ending with '/'; files beside the program are
// named by appending their name. Empty (so names resolve in the current directory) when the
// system cannot tell.
std::string ProgramFolder();

// Full path of the running executable (from /proc/self/exe); empty when unknown.
std::string ExecutablePath();

// Starts the program at `path` with the given arguments, without a shell: the path and each
// argument reach the new program as one argument each, whatever characters they hold. The new
// program inherits the environment and the standard streams only; no other open file (a serial
// device, say) is passed on. Returns false when the program cannot be started.
[[nodiscard]] bool StartProcess(const std::string& path, const std::vector<std::string>& args);

// As StartProcess(), but returns the new process's id (or -1), for a caller that will reap it.
[[nodiscard]] pid_t SpawnProcess(const std::string& path, const std::vector<std::string>& args);

// The current working directory, without a trailing '/'; empty when unknown.
std::string CurrentDirectory();

// The user's home folder: $HOME when it is set and not empty, else the home folder of the
// account the program runs as (a program started without HOME, by a service say, still has
// one). Empty when neither is known.
std::string HomeFolder();
