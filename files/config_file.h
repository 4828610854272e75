#pragma once

// Configuration files (".cfg"): a terminal's settings listing as it was received, with every
// LF stored as CR LF. Nothing else is in the file: no header, trailer or checksum.
//
// Threads: plain functions without shared state; any thread. The program calls them on the
// window thread.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Of a file's converted text, only this many characters are used.
inline constexpr std::size_t CONFIG_READ_MAX = 8192;
// Longest path the file dialogs hand over; a longer one is refused rather than cut.
inline constexpr std::size_t CONFIG_PATH_MAX = 259;

struct FileResult {
    bool ok = false;
    // Why it failed, in plain words for the technician; empty on success.
    std::string reason;
};

// The file's bytes for a received text: each LF becomes CR LF, nothing else changes.
[[nodiscard]] std::string EncodeConfigurationText(std::string_view text);

// The text back from a file's bytes: each CR LF becomes LF, a lone CR stays; at most the first
// `limit` characters of the result.
[[nodiscard]] std::string DecodeConfigurationText(std::string_view bytes,
                                                  std::size_t limit = CONFIG_READ_MAX);

// Writes `text` in the file format to `path`. The text goes into a new file in the same folder
// first, which is flushed to the disk and then renamed over the target, so a failure at any
// step leaves an existing file as it was and no temporary file behind. An existing file's
// permissions, owner and group are kept (the owner where the user may set it); a new file is
// readable by its owner only, since it holds the terminal's passwords. A link is followed to
// the file it leads to only where ForeignLinkProblem allows it.
[[nodiscard]] FileResult writeConfigurationFile(const std::string& path, std::string_view text);
// Writes `bytes` as they are to `path` the same way: a new file beside it, flushed and renamed
// over the target. The saved communication log goes through here too.
[[nodiscard]] FileResult WriteFileReplacing(const std::string& path, std::string_view bytes);

// The converted text of the regular file at `path`, at most CONFIG_READ_MAX characters;
// nothing (with `reason` set, when given) when it cannot be read. Any bytes are taken, zero
// bytes included, and only the beginning of a long file is read.
[[nodiscard]] std::optional<std::string> ReadConfigurationFile(const std::string& path,
                                                               std::string* reason = nullptr);

// errno of a file operation in words a technician can act on; the system's text for the rest.
[[nodiscard]] std::string FileErrorReason(int error);

// Writes all of `bytes` to `fd`, again after an interruption; false with errno set otherwise.
[[nodiscard]] bool WriteAllTo(int fd, std::string_view bytes);

// Why the program must not write through `path`: it is a symbolic link (or a chain of them)
// and a link or the file it leads to belongs to another user than the one running the program.
// The kernel's protected-links rule, applied everywhere: a link planted in a shared folder
// cannot make the program replace a file of its own user elsewhere. A link among the folders on
// the way is followed where it belongs to the user or to root (the system's own links). Nothing
// when `path` is no link or everything on the way belongs to the user.
[[nodiscard]] std::optional<std::string> ForeignLinkProblem(const std::string& path);

// Opens `path` for appending without blocking on it (a named pipe without a reader, a
// device), creating it readable by its owner only; a file that is not regular, or a link as
// ForeignLinkProblem refuses it, is refused. The descriptor, or -1 with `reason` set.
[[nodiscard]] int OpenRegularFileForAppend(const std::string& path, std::string& reason);

// Why a path cannot be used before anything is touched: empty, longer than CONFIG_PATH_MAX, or
// holding a zero byte. Nothing when it is fine.
[[nodiscard]] std::optional<std::string> ConfigurationPathProblem(std::string_view path);
