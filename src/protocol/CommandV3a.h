#pragma once

#include "protocol/CommandV3.h"

namespace lumo::protocol {

// v.3 meters: the v.3 frames with the v.2 start frame.
class CommandV3a : public CommandV3 {
public:
    QByteArray StartCommunication(quint64 meterNumber) const override;
};

}  // namespace lumo::protocol
