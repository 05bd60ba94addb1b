#pragma once

#include <QByteArray>
#include <QString>

namespace lumo::protocol {
class ReadRegularDataProtocol;
}

namespace lumo::cloud {

// The conversion of the gateway's reading reply ("readMeter" / "ReadSet" / "ReadData") into a
// cloud meter's readings, installed as the read protocol's JSON processor at start-up.
//
// ProcessJsonData ends the protocol's read exactly once: with the new readings, oldest first,
// each with its differences to the one before (the first to the meter's newest stored reading),
// or with error 12 (not JSON, or not a reading reply), 20 (the reply is for another meter),
// 21 (no new read) or 25 (only bad reads). Reads already held (same gateway time stamp, in the
// reply or as the meter's latest reading) are skipped; `Sequence` keeps the gateway's
// millisecond time stamp with every digit. Main thread.
class CloudReadingJson final {
public:
    static void ProcessJsonData(protocol::ReadRegularDataProtocol& protocol, const QByteArray& text);
    // Repairs a reply whose lines with "\"Good\":0" carry tabs in place of commas; every other
    // line stays as it was, line ends become LF.
    static QString MassageBadData(const QString& text);
};

}  // namespace lumo::cloud
