#include "ui/open_failure.h"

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

}  // namespace

std::string OpenFailureDetail(const MessageCatalogue& catalogue, const std::string& device,
                              const SerialOpenError& error) {
    std::string detail = device + ": " + catalogue.LangText("OnStartCom", ReasonKey(error.kind));
    if (!error.message.empty()) {
        detail += " (" + error.message + ")";
    }
    return detail;
}
