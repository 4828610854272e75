/*
 * Checks the text that OpenFailureDetail makes of a failed opening: the device path, a colon, the
 * catalogue's words for the kind of error, and the system's message in brackets.
 */
#include "ui/open_failure.h"

#include <gtest/gtest.h>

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

}  // namespace
