#include "ui/open_failure.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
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

// Whether the user's account is a member of `group` (the group file's list, or the account's
// own group), which a session started before joining does not yet show.
bool AccountIsInGroup(const struct group& group) {
    const struct passwd* account = getpwuid(geteuid());
    if (account == nullptr) {
        return false;
    }
    if (account->pw_gid == group.gr_gid) {
        return true;
    }
    for (char** member = group.gr_mem; member != nullptr && *member != nullptr; ++member) {
        if (std::string(*member) == account->pw_name) {
            return true;
        }
    }
    return false;
}

// What the device's owner, group and mode ask of a user who may not open it: join its group,
// log in again to become a member, or have the administrator give a group access. Empty when
// the device cannot be looked at.
std::string PermissionAdvice(const MessageCatalogue& catalogue, const std::string& device) {
    struct stat info {};
    if (device.empty() || stat(device.c_str(), &info) != 0) {
        return {};
    }
    const struct passwd* owner = getpwuid(info.st_uid);
    const struct group* group = getgrgid(info.st_gid);
    const std::string ownerName = owner != nullptr ? owner->pw_name : std::to_string(info.st_uid);
    const std::string groupName = group != nullptr ? group->gr_name : std::to_string(info.st_gid);
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    const bool groupMayUse = (info.st_mode & (S_IRGRP | S_IWGRP)) == (S_IRGRP | S_IWGRP);
    const char* key = "PermissionOwnerOnly";
    if (groupMayUse) {
        key = group != nullptr && AccountIsInGroup(*group) && !ThisProcessIsInGroup(info.st_gid)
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
