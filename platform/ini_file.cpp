/*
 * Reads and edits INI files as byte strings, without building a model of the file. Contents are
 * split into lines that are views into the original text, and each line is classified on its own.
 * A look-up walks these lines to the first match; a write finds one place to splice and copies the
 * bytes around it. The new contents then go to a temporary file that is renamed over the old one.
 * Reading tolerates failures by giving the default, whereas writing stops on them so that an
 * existing file is not lost.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "text/byte_text.h"

namespace {

// A settings file or catalogue is a few kilobytes; a look-up reads no further than this.
constexpr std::size_t READ_LIMIT = std::size_t{16} << 20;
// A write rewrites the whole file, so a file it cannot hold whole is refused, not cut.
constexpr std::size_t WRITE_LIMIT = std::size_t{64} << 20;

// Stripped from the first line before it is classified; otherwise a "[section]" there would not
// begin with '[' and would go unseen.
constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// The views point into the contents, which must outlive the lines. Text and end together run
// exactly up to the next line's begin, and WithValue() computes its splice offsets from that.
struct Line {
    std::size_t begin = 0;  // offset of the line in the contents
    std::string_view text;  // without its line end
    std::string_view end;   // "\n" or "\r\n"; for the last line also "\r" or empty
};

// "a=1\r\nb=2" gives a line at 0 ending in "\r\n" and a line at 5 with an empty end. Empty
// contents give no lines, and a final LF does not add an empty one.
std::vector<Line> SplitLines(std::string_view contents) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    while (pos < contents.size()) {
        std::size_t nl = contents.find('\n', pos);
        Line line;
        line.begin = pos;
        if (nl == std::string_view::npos) {
            // A CR ending the file ends its last line, as it would before an LF.
            line.text = contents.substr(pos);
            if (line.text.ends_with('\r')) {
                line.text.remove_suffix(1);
                line.end = "\r";
            }
            pos = contents.size();
        } else {
            std::size_t textEnd = nl;
            // Comparing with pos keeps an empty line at offset 0 from reading before the contents.
            // Just one CR belongs to the line end; an earlier one stays in the text.
            if (textEnd > pos && contents[textEnd - 1] == '\r') {
                --textEnd;
            }
            line.text = contents.substr(pos, textEnd - pos);
            line.end = contents.substr(textEnd, nl + 1 - textEnd);
            pos = nl + 1;
        }
        lines.push_back(line);
    }
    return lines;
}

enum class LineKind { OTHER, SECTION, KEY };

struct Parsed {
    LineKind kind = LineKind::OTHER;
    std::string_view name;   // section or key name, trimmed
    std::string_view value;  // key lines: trimmed value
};

// Anything that is neither a section nor holds '=' is OTHER, and edits leave it alone. A ';'
// starts a comment only at the front of a line: " Rate = 5 ; x" has the name "Rate" and the value
// "5 ; x".
Parsed ParseLine(std::string_view text, bool first) {
    if (first && text.starts_with(UTF8_BOM)) {
        text.remove_prefix(UTF8_BOM.size());
    }
    text = TrimBlanks(text);
    Parsed parsed;
    if (text.empty() || text.front() == ';') {
        return parsed;
    }
    if (text.front() == '[') {
        std::string_view inner = text.substr(1);
        // Without a ']' find() gives npos and the rest of the line is the name; text after a ']'
        // is ignored.
        inner = inner.substr(0, inner.find(']'));
        parsed.kind = LineKind::SECTION;
        parsed.name = TrimBlanks(inner);
        return parsed;
    }
    std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        return parsed;
    }
    parsed.kind = LineKind::KEY;
    parsed.name = TrimBlanks(text.substr(0, eq));
    parsed.value = TrimBlanks(text.substr(eq + 1));
    return parsed;
}

// One byte of the size is set aside for the terminator a C buffer would need: "abcdefg" with size
// 5 gives "abcd", and size 1 gives an empty text. The size 0 check keeps bufferSize - 1 from
// wrapping around.
std::string CutToBuffer(std::string_view text, std::size_t bufferSize) {
    if (bufferSize == 0) {
        return {};
    }
    text = text.substr(0, text.find('\0'));
    return std::string(text.substr(0, bufferSize - 1));
}

// MISSING is kept apart from FAILED because a write may create a missing file but must not replace
// one it could not read.
enum class ReadResult { OK, MISSING, FAILED };

// Reads a regular file only: a FIFO or device under the name must not block or hang a look-up.
ReadResult ReadFile(const std::string& path, std::size_t limit, bool refuseLarger,
                    std::string& out) {
    out.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return errno == ENOENT ? ReadResult::MISSING : ReadResult::FAILED;
    }
    // Checks the opened descriptor rather than the path, so the file tested is the one read even
    // if the name is replaced in between.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadResult::FAILED;
    }
    if (refuseLarger && static_cast<std::uintmax_t>(st.st_size) > limit) {
        ::close(fd);
        return ReadResult::FAILED;
    }
    char chunk[65536];
    // Counts what was actually read instead of relying on st_size, since the file can change
    // meanwhile. Without refuseLarger, reading simply stops at the limit and the rest is ignored.
    while (out.size() < limit) {
        std::size_t want = std::min(sizeof chunk, limit - out.size());
        ssize_t got = ::read(fd, chunk, want);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::close(fd);
            return ReadResult::FAILED;
        }
        if (got == 0) {
            break;
        }
        out.append(chunk, static_cast<std::size_t>(got));
    }
    // A file of exactly limit bytes is accepted. The loop stops there without having seen the end,
    // so one more byte is requested to tell it from a longer file.
    if (refuseLarger && out.size() >= limit) {
        char probe;
        if (::read(fd, &probe, 1) > 0) {
            ::close(fd);
            return ReadResult::FAILED;  // grew while being read
        }
    }
    ::close(fd);
    return ReadResult::OK;
}

// write() may take fewer bytes than offered, so the rest is offered again until nothing is left; a
// call interrupted by a signal is repeated.
bool WriteAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t put = ::write(fd, data.data(), data.size());
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

// Writes `contents` to a new file beside `path` and renames it over `path`.
bool ReplaceFile(const std::string& path, std::string_view contents, const struct stat* existing) {
    // The temporary file has to be in the same folder because rename() does not work across file
    // systems. "/etc/app.ini" splits into "/etc/" and "app.ini"; a bare name uses "./".
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (folder.empty()) {
        folder = "/";
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    static std::atomic<unsigned> counter{0};
    std::string temp;
    int fd = -1;
    // The process id and the counter keep processes and threads apart. O_EXCL catches a name that
    // is already there, and the next attempt takes a new counter value; any other error ends the
    // try at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = folder + "." + base + "." + std::to_string(::getpid()) + "." +
               std::to_string(counter.fetch_add(1)) + ".tmp";
        // 0666 lets the umask decide a new file's mode, as for any file the user creates.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    bool ok = WriteAll(fd, contents);
    // The new file would otherwise get its mode from the umask: a file with mode 0640 has to
    // remain 0640 after the edit. The mask drops the file type bits from st_mode.
    if (ok && existing != nullptr) {
        ok = ::fchmod(fd, existing->st_mode & 07777) == 0;
    }
    // The data must reach the disk before the rename, or a crash could leave the name pointing at
    // an incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // close() stands first so that it runs even when ok is already false; with the operands
    // swapped, a failed write would leak the descriptor.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Syncing the folder makes the rename itself durable. Its result is not reported, because the
    // file has already been replaced by then.
    if (int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// What ends the last line of `text` before a line is added after it. A CR ending the file
// already ends its line, so it only gets its LF: a whole new line end there would leave that
// CR in the line's text and change what the line says.
std::string_view LineEndToAdd(std::string_view text, std::string_view eol) {
    if (text.ends_with('\n')) {
        return {};
    }
    return text.ends_with('\r') ? std::string_view("\n") : eol;
}

}  // namespace

namespace ini_detail {

// Keys before the first section header never match. Once the section was found, the next header of
// whatever name ends the search, so a second section with the same name is not read.
std::string LookUp(std::string_view contents, std::string_view section, std::string_view key,
                   std::string_view defaultValue, std::size_t bufferSize) {
    bool inSection = false;
    bool sectionSeen = false;
    bool first = true;
    for (const Line& line : SplitLines(contents)) {
        Parsed parsed = ParseLine(line.text, first);
        first = false;
        if (parsed.kind == LineKind::SECTION) {
            if (sectionSeen) {
                break;  // only the first section of that name counts
            }
            inSection = parsed.name == section;
            sectionSeen = inSection;
        } else if (inSection && parsed.kind == LineKind::KEY && parsed.name == key) {
            return CutToBuffer(parsed.value, bufferSize);
        }
    }
    return CutToBuffer(defaultValue, bufferSize);
}

// Has three outcomes: the key's line is replaced, a line is added to an existing section, or a new
// section goes at the end. It stops at the same first section and first key as LookUp(), so a
// written value is the one read back.
std::string WithValue(std::string_view contents, std::string_view section, std::string_view key,
                      std::string_view value) {
    std::vector<Line> lines = SplitLines(contents);
    // Added lines take the first line end found in the file, so a CR LF file stays uniform. A lone
    // CR at the end of the file does not count.
    std::string_view eol = "\n";
    for (const Line& line : lines) {
        if (line.end.ends_with('\n')) {
            eol = line.end;
            break;
        }
    }
    const std::string keyLine = std::string(key) + "=" + std::string(value);

    // lines.size() stands for "not found" here. lastContent gets a real index together with
    // sectionLine, so it is valid whenever the section exists.
    std::size_t sectionLine = lines.size();
    std::size_t lastContent = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Parsed parsed = ParseLine(lines[i].text, i == 0);
        if (sectionLine == lines.size()) {
            if (parsed.kind == LineKind::SECTION && parsed.name == section) {
                sectionLine = i;
                lastContent = i;
            }
            continue;
        }
        if (parsed.kind == LineKind::SECTION) {
            break;
        }
        if (parsed.kind == LineKind::KEY && parsed.name == key) {
            // The whole text of the line is replaced but its own line end is kept: "  Rate =
            // 5\r\n" set to 7 becomes "Rate=7\r\n". A key line in a section always has a header
            // before it, so a byte order mark cannot be lost here.
            std::string out(contents.substr(0, lines[i].begin));
            out += keyLine;
            out += lines[i].end;
            out += contents.substr(lines[i].begin + lines[i].text.size() + lines[i].end.size());
            return out;
        }
        // Blank lines do not move lastContent, so a new key goes before the gap that separates two
        // sections. Comments do count as content.
        if (!TrimBlanks(lines[i].text).empty()) {
            lastContent = i;
        }
    }

    std::string out;
    if (sectionLine == lines.size()) {
        out.assign(contents);
        // Without this check an empty file would begin with a blank line. A file "a=1" without a
        // line end first gets one, giving "a=1\n[S]\nk=v\n".
        if (!out.empty()) {
            out += LineEndToAdd(out, eol);
        }
        out += "[";
        out += section;
        out += "]";
        out += eol;
        out += keyLine;
        out += eol;
        return out;
    }
    // In "[A]\nx=1\n\n[B]\n" the last content of A begins at 4, so insertAt is 4 + 3 + 1 = 8 and
    // "y=2\n" lands right after x=1, ahead of the blank line.
    const Line& after = lines[lastContent];
    std::size_t insertAt = after.begin + after.text.size() + after.end.size();
    out.assign(contents.substr(0, insertAt));
    out += LineEndToAdd(out, eol);
    out += keyLine;
    out += eol;
    out += contents.substr(insertAt);
    return out;
}

}  // namespace ini_detail

// An unreadable file gives the default just as a missing one does; the caller cannot tell the two
// apart.
std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view defaultValue,
                              std::size_t bufferSize) {
    std::string contents;
    if (ReadFile(path, READ_LIMIT, false, contents) != ReadResult::OK) {
        return CutToBuffer(defaultValue, bufferSize);
    }
    return ini_detail::LookUp(contents, section, key, defaultValue, bufferSize);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    if (path.empty() || !IsSingleLine(section) || !IsSingleLine(key) || !IsSingleLine(value) ||
        section.find(']') != std::string_view::npos) {
        return false;
    }
    // Names are trimmed before the checks because ParseLine() trims them too: " ;x" would be read
    // back as a comment, and "a=b" as the key "a".
    std::string_view trimmedKey = TrimBlanks(key);
    if (trimmedKey.empty() || trimmedKey.find('=') != std::string_view::npos ||
        trimmedKey.front() == ';' || trimmedKey.front() == '[') {
        return false;
    }

    // A link named as the file keeps pointing at it: the write goes to the file linked to.
    std::string target = path;
    // realpath() gives null for a file that does not exist yet, and the path is then used as
    // given. The resolved string is allocated by the C library and must be freed here.
    if (char* resolved = ::realpath(path.c_str(), nullptr); resolved != nullptr) {
        target = resolved;
        std::free(resolved);
    }
    std::string contents;
    struct stat st {};
    bool exists = false;
    switch (ReadFile(target, WRITE_LIMIT, true, contents)) {
        case ReadResult::OK:
            // The status is needed for its mode, which the replacement file takes over; a new file
            // passes null and follows the umask.
            exists = ::stat(target.c_str(), &st) == 0;
            break;
        case ReadResult::MISSING:
            break;
        case ReadResult::FAILED:
            // Going on with empty contents would replace an unreadable or oversized file with a
            // single key.
            return false;
    }
    std::string updated =
        ini_detail::WithValue(contents, TrimBlanks(section), trimmedKey, TrimBlanks(value));
    return ReplaceFile(target, updated, exists ? &st : nullptr);
}
