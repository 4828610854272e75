#include "serial/any_port.h"

#include "serial/port_name.h"

AnyPort::~AnyPort() {
    local_.Close();
    network_.Close();
}

bool AnyPort::Open(SerialPortOwner* owner, int portNumber, const ConnectionSettings& settings) {
    Active().Close();
    PortConnection& chosen = PortKindOf(settings.name) == PortKind::LOCAL
                                 ? static_cast<PortConnection&>(local_)
                                 : static_cast<PortConnection&>(network_);
    active_.store(&chosen);
    return chosen.Open(owner, portNumber, settings);
}
