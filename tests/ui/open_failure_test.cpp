#include "ui/open_failure.h"

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

TEST(OpenFailureDetail, NamesTheDeviceTheReasonInTheCataloguesWordsAndTheSystemsMessage) {
    TempDir folder("open-failure");
    const std::string path = folder.File("Language.ini");
    WriteFile(path,
              "[OnStartCom]\nErrorPermission=may not\nErrorBusy=in use\nErrorNoDevice=gone\n"
              "ErrorOther=broken\n");
    const MessageCatalogue catalogue(path);
    struct Case {
        SerialOpenError error;
        std::string detail;
    };
    // UNSUPPORTED, OTHER and NONE share the ErrorOther words with IO_ERROR. An empty system
    // message drops its brackets too: NOT_FOUND without one gives "/dev/ttyUSB0: gone".
    for (const Case& c : std::vector<Case>{
             {{SerialErrorKind::PERMISSION_DENIED, "Permission denied"},
              "/dev/ttyUSB0: may not (Permission denied)"},
             {{SerialErrorKind::BUSY, "Device or resource busy"},
              "/dev/ttyUSB0: in use (Device or resource busy)"},
             {{SerialErrorKind::NOT_FOUND, {}}, "/dev/ttyUSB0: gone"},
             {{SerialErrorKind::IO_ERROR, "Input/output error"},
              "/dev/ttyUSB0: broken (Input/output error)"},
             {{SerialErrorKind::UNSUPPORTED, "Inappropriate ioctl for device"},
              "/dev/ttyUSB0: broken (Inappropriate ioctl for device)"},
             {{SerialErrorKind::OTHER, {}}, "/dev/ttyUSB0: broken"},
             {{SerialErrorKind::NONE, {}}, "/dev/ttyUSB0: broken"},
         }) {
        EXPECT_EQ(OpenFailureDetail(catalogue, "/dev/ttyUSB0", c.error), c.detail);
    }
    // A catalogue without the key still names the device and the system's message.
    const MessageCatalogue missing(folder.File("missing.ini"));
    // The absent words count as an empty string between the space after the colon and the space
    // before the bracket, hence the two spaces in "/dev/ttyS0:  (busy)".
    EXPECT_EQ(OpenFailureDetail(missing, "/dev/ttyS0", {SerialErrorKind::BUSY, "busy"}),
              "/dev/ttyS0:  (busy)");
}

// A device that may not be opened is explained by what its owner, group and mode require:
// joining the group helps only where the group may read and write it.
TEST(OpenFailureDetail, PermissionDeniedSaysWhatTheDevicesOwnerGroupAndModeRequire) {
    TempDir folder("open-failure");
    const std::string path = folder.File("Language.ini");
    WriteFile(path,
              "[OnStartCom]\nErrorPermission=denied\n"
              "PermissionJoinGroup=join {group} (owner {owner}, mode {mode})\n"
              "PermissionLogInAgain=log in again for {group}\n"
              "PermissionOwnerOnly=only {owner} ({group}, {mode})\n");
    const MessageCatalogue catalogue(path);
    const std::string device = folder.File("ttyUSB0");
    WriteFile(device, "");
    const struct group* group = getgrgid(getegid());
    ASSERT_NE(group, nullptr);
    const std::string groupName = group->gr_name;
    const SerialOpenError denied{SerialErrorKind::PERMISSION_DENIED, "Permission denied"};
    struct Case {
        mode_t mode;
        std::string reason;
    };
    for (const Case& c : std::vector<Case>{
             {0600, "only "},
             {0640, "only "},  // the group may read but not write: not enough for a port
             {0660, "join " + groupName},
         }) {
        ASSERT_EQ(chmod(device.c_str(), c.mode), 0);
        const std::string detail = OpenFailureDetail(catalogue, device, denied);
        EXPECT_EQ(detail.rfind(device + ": " + c.reason, 0), 0U) << detail;
        EXPECT_NE(detail.find(c.mode == 0660 ? "mode 0660"
                                             : "0" + std::to_string(c.mode / 64) +
                                                   std::to_string(c.mode / 8 % 8) + "0"),
                  std::string::npos)
            << detail;
        EXPECT_NE(detail.find("(Permission denied)"), std::string::npos) << detail;
    }
    // A device that cannot be looked at keeps the general advice.
    EXPECT_EQ(OpenFailureDetail(catalogue, folder.File("gone"), denied),
              folder.File("gone") + ": denied (Permission denied)");
}

}  // namespace
