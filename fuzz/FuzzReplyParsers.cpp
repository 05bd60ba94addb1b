// libFuzzer targets for the reply parsers of the regular read. The first input byte picks the
// meter's generation (and, for the request-A parser, whether checking is on); the rest is the
// reply as it came off the wire.
#include "FuzzMeters.h"
#include "FuzzSupport.h"
#include "protocol/ReadRegularData2Buffer.h"
#include "protocol/ReadRegularDataBuffer.h"
#include "readings/MeterData.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

using namespace lumo;
using fuzz::EnsureApplication;
using fuzz::MeterFor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    EnsureApplication();
    const auto meter = MeterFor(data[0]);
    const QByteArray reply(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
#if defined(LUMO_FUZZ_REQUEST_B)
    auto seed = std::make_shared<readings::MeterData>(meter->PersistentObjectInterface_Id());
    seed->DecimalPlaces = data[0] % 4;
    protocol::ReadRegularData2Buffer buffer(meter, seed);
#else
    protocol::ReadRegularDataBuffer buffer(meter, nullptr);
#endif
    buffer.Add(reply.left(reply.size() / 2));
    buffer.Add(reply.mid(reply.size() / 2));
    buffer.Run();
    return 0;
}
