// libFuzzer targets for the reply parsers of the regular read. The first input byte picks the
// meter's generation (and, for the request-A parser, whether checking is on); the rest is the
// reply as it came off the wire.
#include "meters/LocalMeter.h"
#include "protocol/ReadRegularData2Buffer.h"
#include "protocol/ReadRegularDataBuffer.h"
#include "readings/MeterData.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

namespace {

using namespace lumo;

std::shared_ptr<meters::Meter> MeterFor(std::uint8_t selector)
{
    static std::shared_ptr<meters::Meter> meters[5];
    static const qint64 models[5] = {1, 10, 11, 12, 13};
    const int index = selector % 5;
    if (!meters[index]) {
        if (index < 2)
            meters[index] = meters::LocalMeterV2::Create(QStringLiteral("Fuzz"), 12345, models[index], QString(), 60);
        else
            meters[index] = meters::LocalMeterV3::Create(QStringLiteral("Fuzz"), 12345, models[index], QString(), 60);
    }
    meters[index]->IsChecksumEnabled = (selector & 0x80) == 0;
    return meters[index];
}

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

}  // namespace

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
