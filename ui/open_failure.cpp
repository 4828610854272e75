#include "ui/open_failure.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* ReasonKey(SerialErrorKind kind) {
    switch (kind) {
        case SerialErrorKind::PERMISSION_DENIED:
            return "ErrorPermission";
        case SerialErrorKind::BUSY:
            return "ErrorBusy";
        case SerialErrorKind::NOT_FOUND:
            return "ErrorNoDevice";
        case SerialErrorKind::HOST_NOT_FOUND:
            return "ErrorHostNotFound";
        case SerialErrorKind::REFUSED:
            return "ErrorRefused";
        case SerialErrorKind::TIMED_OUT:
            return "ErrorTimedOut";
        case SerialErrorKind::SERVER_CLOSED:
            return "ErrorServerClosed";
        default:
            return "ErrorOther";
    }
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

bool ThisProcessIsInGroup(gid_t group) {
    if (getegid() == group) {
        return true;
    }
    const int count = getgroups(0, nullptr);
    std::vector<gid_t> groups(count > 0 ? static_cast<std::size_t>(count) : 0);
    const int got = count > 0 ? getgroups(count, groups.data()) : 0;
    return std::find(groups.begin(), groups.begin() + std::max(got, 0), group) !=
           groups.begin() + std::max(got, 0);
}

// The account and group files' entries, looked up reentrantly.
struct Account {
    std::string name;
    gid_t group = 0;
};

std::optional<Account> AccountOf(uid_t user) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    return Account{found->pw_name, found->pw_gid};
}

struct GroupEntry {
    std::string name;
    std::vector<std::string> members;
};

std::optional<GroupEntry> GroupOf(gid_t id) {
    group entry{};
    group* found = nullptr;
    std::vector<char> buffer(65536);
    if (getgrgid_r(id, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
        return std::nullopt;
    }
    GroupEntry result{found->gr_name, {}};
    for (char** member = found->gr_mem; member != nullptr && *member != nullptr; ++member) {
        result.members.emplace_back(*member);
    }
    return result;
}

// Whether the user's account is a member of the group (the group file's list, or the
// account's own group), which a session started before joining does not yet show.
bool AccountIsInGroup(gid_t id, const GroupEntry& group) {
    const std::optional<Account> account = AccountOf(geteuid());
    if (!account) {
        return false;
    }
    return account->group == id || std::find(group.members.begin(), group.members.end(),
                                             account->name) != group.members.end();
}

// What the device's owner, group and mode ask of a user who may not open it: join its group,
// log in again to become a member, or have the administrator give a group access. Empty when
// the device cannot be looked at.
std::string PermissionAdvice(const MessageCatalogue& catalogue, const std::string& device) {
    struct stat info {};
    if (device.empty() || stat(device.c_str(), &info) != 0) {
        return {};
    }
    const std::optional<Account> owner = AccountOf(info.st_uid);
    const std::optional<GroupEntry> group = GroupOf(info.st_gid);
    const std::string ownerName = owner ? owner->name : std::to_string(info.st_uid);
    const std::string groupName = group ? group->name : std::to_string(info.st_gid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    const bool groupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    const char* key = "PermissionOwnerOnly";
    if (groupMayUse) {
        key = group && AccountIsInGroup(info.st_gid, *group) && !ThisProcessIsInGroup(info.st_gid)
                  ? "PermissionLogInAgain"
                  : "PermissionJoinGroup";
    }
    std::string advice = catalogue.LangText("OnStartCom", key);
    if (advice.empty()) {
        return {};
    }
    ReplaceAll(advice, "{owner}", ownerName);
    ReplaceAll(advice, "{group}", groupName);
    ReplaceAll(advice, "{mode}", mode);
    return advice;
}

}  // namespace

std::string OpenFailureDetail(const MessageCatalogue& catalogue, const std::string& device,
                              const SerialOpenError& error) {
    std::string reason;
    if (error.kind == SerialErrorKind::PERMISSION_DENIED) {
        reason = PermissionAdvice(catalogue, device);
    }
    if (reason.empty()) {
        reason = catalogue.LangText("OnStartCom", ReasonKey(error.kind));
    }
    std::string detail = device + ": " + reason;
    if (!error.message.empty()) {
        detail += " (" + error.message + ")";
    }
    return detail;
}
