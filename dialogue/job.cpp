#include "dialogue/job.h"

#include <utility>

#include "text/byte_text.h"

std::chrono::milliseconds BaseWait(int kind) {
    switch (kind) {
        case JOB_READ_ALL:
        case JOB_READ_FOR_SAVE:
        case JOB_READ_FOR_LOAD:
        case JOB_READ_IDENTITY:
        case JOB_LOG_FILE:
            return std::chrono::milliseconds(24000);
        default:
            return std::chrono::milliseconds(5000);
    }
}

std::chrono::milliseconds LateWait(int kind) {
    switch (kind) {
        case JOB_READ_ALL:
        case JOB_READ_FOR_SAVE:
        case JOB_READ_FOR_LOAD:
        case JOB_LOG_FILE:
            return std::chrono::milliseconds(0);
        default:
            return BaseWait(kind);
    }
}

Job MakeJob(int kind, std::string_view command) {
    Job job;
    job.kind = kind;
    job.command = std::string(command);
    return job;
}

std::optional<std::string> MakeWriteCommand(std::string_view command, std::string_view value) {
    // An empty value is accepted: "AT+X" with "" gives "AT+X=\r\n".
    if (command.empty() || !IsSingleLine(command) || !IsSingleLine(value)) {
        return std::nullopt;
    }
    std::string text;
    // Room for "=", CR and LF: "AT+X" with "12" needs 4 + 2 + 3 = 9 bytes.
    text.reserve(command.size() + value.size() + 3);
    text.append(command).append("=").append(value).append("\r\n");
    return text;
}

std::optional<Job> MakeWriteJob(std::string_view key, std::string_view command,
                                std::string_view value) {
    std::optional<std::string> text = MakeWriteCommand(command, value);
    if (!text) {
        return std::nullopt;
    }
    Job job;
    job.kind = JOB_WRITE_PARAM;
    job.command = std::move(*text);
    job.key = std::string(key);
    job.value = std::string(value);
    return job;
}
