// libFuzzer target for the envelope of the regular reads: the reply collected over arbitrary
// chunks. The first input byte picks the meter (generation, checking on or off); the rest is a
// run of chunks, each a length byte and that many bytes. After every chunk the collected reply
// is judged as the read judges it; the verdict must follow from the length and the first byte
// alone; a refused reply keeps being judged as bytes go on arriving, as the read does; a whole
// reply is parsed as reply A and as reply B, each ending in exactly one outcome.
#include "FuzzMeters.h"
#include "FuzzSupport.h"
#include "protocol/ReadRegularData2Buffer.h"
#include "protocol/ReadRegularDataBuffer.h"
#include "protocol/ReplyEnvelope.h"
#include "readings/MeterData.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {

using namespace lumo;
using protocol::ReplyEnvelope::Verdict;

using fuzz::EnsureApplication;
using fuzz::MeterFor;

Verdict Expected(const QByteArray& received)
{
    if (received.size() < 255)
        return Verdict::Incomplete;
    if (received.size() > 255)
        return Verdict::TooLong;
    return received[0] == '\x02' ? Verdict::Whole : Verdict::NotStx;
}

template <typename Buffer>
void ParseOnce(Buffer& buffer, const QByteArray& reply)
{
    int outcomes = 0;
    QObject::connect(&buffer, &Buffer::DataAvailable, [&](Buffer*, const protocol::MeterDataList& readings) {
        if (readings.size() != 1 || !readings.front())
            __builtin_trap();
        ++outcomes;
    });
    QObject::connect(&buffer, &Buffer::Error, [&](Buffer*) { ++outcomes; });
    buffer.Add(reply);
    buffer.Run();
    if (outcomes != 1)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    EnsureApplication();
    const auto meter = MeterFor(data[0]);
    QByteArray received;
    std::size_t at = 1;
    while (at < size) {
        const std::size_t length = std::min<std::size_t>(data[at], size - at - 1);
        received.append(reinterpret_cast<const char*>(data + at + 1), static_cast<qsizetype>(length));
        at += 1 + length;
        const Verdict verdict = protocol::ReplyEnvelope::Judge(received, false, nullptr);
        if (verdict != Expected(received))
            __builtin_trap();
        if (verdict != Verdict::Whole)
            continue;
        protocol::ReadRegularDataBuffer replyA(meter, nullptr);
        ParseOnce(replyA, received);
        auto seed = std::make_shared<readings::MeterData>(meter->PersistentObjectInterface_Id());
        seed->DecimalPlaces = data[0] % 4;
        protocol::ReadRegularData2Buffer replyB(meter, seed);
        ParseOnce(replyB, received);
        break;  // once a reply is accepted, later bytes are no longer judged
    }
    return 0;
}
