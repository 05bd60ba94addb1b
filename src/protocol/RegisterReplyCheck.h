#pragma once

#include <QByteArray>

namespace lumo::meters {
class Meter;
}

namespace lumo::protocol::RegisterReplyCheck {

// Which generations' replies carry a check that counts.
enum class Rule {
    // Version 2: the sum byte; any other version (unknown models included): the CRC.
    SumOrCrc,
    // Version 2: the sum byte; version 3: the CRC; any other version: no check.
    SumOrCrcForVersion3,
};

// The protocol version of the meter's model row: 2, 3, or 0 for a model the table lacks.
qint64 ModelVersion(const meters::Meter& meter);

// Whether a 255-byte register reply may be decoded: its check holds for the meter's model under
// `rule` (v.2: byte 254 against the sum of bytes 1 to 253 modulo 128; v.3 and later: bytes 253
// and 254 against the CRC characters of bytes 1 to 252), or the meter's checks are switched off.
bool Passes(const QByteArray& reply, const meters::Meter& meter, Rule rule);

}  // namespace lumo::protocol::RegisterReplyCheck
