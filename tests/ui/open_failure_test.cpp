#include "ui/open_failure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

TEST(OpenFailureDetail, NamesTheDeviceTheReasonInTheCataloguesWordsAndTheSystemsMessage) {
    TempDir folder("open-failure");
    const std::string path = folder.file("Language.ini");
    writeFile(path,
              "[OnStartCom]\nErrorPermission=may not\nErrorBusy=in use\nErrorNoDevice=gone\n"
              "ErrorOther=broken\n");
    const MessageCatalogue catalogue(path);
    struct Case {
        SerialOpenError error;
        std::string detail;
    };
    for (const Case& c : std::vector<Case>{
             {{SerialErrorKind::PermissionDenied, "Permission denied"},
              "/dev/ttyUSB0: may not (Permission denied)"},
             {{SerialErrorKind::Busy, "Device or resource busy"},
              "/dev/ttyUSB0: in use (Device or resource busy)"},
             {{SerialErrorKind::NotFound, {}}, "/dev/ttyUSB0: gone"},
             {{SerialErrorKind::IoError, "Input/output error"},
              "/dev/ttyUSB0: broken (Input/output error)"},
             {{SerialErrorKind::Unsupported, "Inappropriate ioctl for device"},
              "/dev/ttyUSB0: broken (Inappropriate ioctl for device)"},
             {{SerialErrorKind::Other, {}}, "/dev/ttyUSB0: broken"},
             {{SerialErrorKind::None, {}}, "/dev/ttyUSB0: broken"},
         }) {
        EXPECT_EQ(OpenFailureDetail(catalogue, "/dev/ttyUSB0", c.error), c.detail);
    }
    // A catalogue without the key still names the device and the system's message.
    const MessageCatalogue missing(folder.file("missing.ini"));
    EXPECT_EQ(OpenFailureDetail(missing, "/dev/ttyS0", {SerialErrorKind::Busy, "busy"}),
              "/dev/ttyS0:  (busy)");
}

}  // namespace
