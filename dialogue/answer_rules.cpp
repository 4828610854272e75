#include "dialogue/answer_rules.h"

#include "dialogue/job.h"

namespace {

constexpr std::string_view LISTING_START = "Access Point Name:";

// The command as the terminal echoes it: without the CR and LF around it. Empty for a command
// of line ends only.
std::string_view EchoOf(std::string_view command) {
    const std::size_t first = command.find_first_not_of("\r\n");
    if (first == std::string_view::npos) {
        return {};
    }
    const std::size_t last = command.find_last_not_of("\r\n");
    return command.substr(first, last - first + 1);
}

}  // namespace

std::string_view AnswerAfterEcho(std::string_view content, std::string_view command) {
    const std::string_view echo = EchoOf(command);
    const std::size_t at = echo.empty() ? std::string_view::npos : content.find(echo);
    if (at == std::string_view::npos) {
        return content;
    }
    return content.substr(at + echo.size());
}

bool HoldsEcho(std::string_view content, std::string_view command) {
    const std::string_view echo = EchoOf(command);
    return !echo.empty() && content.find(echo) != std::string_view::npos;
}

bool HoldsResultLine(std::string_view text, std::string_view word) {
    const auto isLineEnd = [](char c) { return c == '\r' || c == '\n'; };
    for (std::size_t at = text.find(word); at != std::string_view::npos;
         at = text.find(word, at + 1)) {
        // Blanks before the word still leave it alone on its line (a NUL the receive path
        // turned into a blank, after a line end).
        std::size_t start = at;
        while (start > 0 && text[start - 1] == ' ') {
            --start;
        }
        const std::size_t after = at + word.size();
        // A line end of any kind ends the line: the terminal's is CR LF, but the result is
        // known once any line end follows the word.
        if ((start == 0 || isLineEnd(text[start - 1])) && after < text.size() &&
            isLineEnd(text[after])) {
            return true;
        }
    }
    return false;
}

bool HoldsListingStart(std::string_view content) {
    return content.find(LISTING_START) != std::string_view::npos;
}

bool HoldsCompleteListing(std::string_view content) {
    const std::size_t start = content.find(LISTING_START);
    return start != std::string_view::npos && HoldsResultLine(content.substr(start), "OK");
}

std::optional<JobResult> DecideAnswer(int kind, std::string_view command, std::string_view content,
                                      bool echoRequired) {
    if (echoRequired && !HoldsEcho(content, command)) {
        return std::nullopt;
    }
    const auto refused = [] { return JobResult{JobOutcome::REFUSED, "ERROR"}; };
    switch (kind) {
        case JOB_READ_ALL:
        case JOB_READ_FOR_SAVE:
        case JOB_READ_FOR_LOAD:
        case JOB_READ_IDENTITY: {
            const std::string_view answer = AnswerAfterEcho(content, command);
            if (HoldsCompleteListing(answer)) {
                return JobResult{JobOutcome::CONFIRMED, {}};
            }
            // An "ERROR" line counts only before the listing has begun: inside it, lines are
            // labels and values.
            const std::size_t start = answer.find(LISTING_START);
            if (HoldsResultLine(answer.substr(0, start), "ERROR")) {
                return refused();
            }
            return std::nullopt;
        }
        case JOB_WRITE_PARAM:
        case JOB_FACTORY:
        case JOB_QUIT:
        case JOB_NET_MODE:
        case JOB_VERSION:
        case JOB_SIM:
        case JOB_SIGNAL:
        case JOB_SIGNAL_RETRY:
        case JOB_SIGNAL_POLL:
        case JOB_LOG_FILE:
        case JOB_RAW: {
            const std::string_view answer = AnswerAfterEcho(content, command);
            if (HoldsResultLine(answer, "ERROR")) {
                return refused();
            }
            if (HoldsResultLine(answer, "OK")) {
                return JobResult{JobOutcome::CONFIRMED, {}};
            }
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}
