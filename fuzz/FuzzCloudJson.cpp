// libFuzzer target for the cloud gateway's JSON replies: the parser and member readers every
// cloud reply goes through, the repair of replies with tabs, and the conversion of a reading
// reply into a cloud meter's readings (with the application database on a temporary file).
#include "FuzzSupport.h"
#include "cloud/CloudJson.h"
#include "cloud/CloudReadingJson.h"
#include "meters/NimboMeter.h"
#include "protocol/ReadRegularDataProtocol.h"
#include "storage/LumoDatabase.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace lumo;

namespace {

void Walk(const nlohmann::json& value, int depth)
{
    if (depth > 8)
        return;
    (void)cloud::CloudJson::ValueText(value);
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string key = it.key();
            (void)cloud::CloudJson::Text(value, key.c_str());
            (void)cloud::CloudJson::Integer(value, key.c_str());
            (void)cloud::CloudJson::Real(value, key.c_str());
            (void)cloud::CloudJson::Has(value, key.c_str());
            Walk(it.value(), depth + 1);
        }
    } else if (value.is_array()) {
        for (const auto& item : value)
            Walk(item, depth + 1);
    }
}

std::shared_ptr<meters::Meter> CloudMeter()
{
    static QTemporaryDir folder;
    static std::shared_ptr<meters::Meter> meter = [] {
        storage::LumoDatabase::GetInstance(true)->Initialize(folder.path() + QStringLiteral("/fuzz.db"));
        auto made = meters::NimboMeterV3::Create(QStringLiteral("Fuzz"), 300, 12, QStringLiteral("key"), 60, 60, QString());
        made->SetMtrClkTimezone(QStringLiteral("America/Chicago"));
        return std::shared_ptr<meters::Meter>(made);
    }();
    return meter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    fuzz::EnsureApplication();
    const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    switch (data[0] % 3) {
    case 0:
        if (const auto parsed = cloud::CloudJson::Parse(text))
            Walk(*parsed, 0);
        else
            (void)cloud::CloudJson::ParseError(text);
        (void)cloud::CloudJson::TextToInteger(QString::fromUtf8(text));
        break;
    case 1:
        (void)cloud::CloudReadingJson::MassageBadData(QString::fromUtf8(text));
        break;
    default: {
        protocol::ReadRegularDataProtocol protocol(CloudMeter());
        cloud::CloudReadingJson::ProcessJsonData(protocol, text);
        break;
    }
    }
    return 0;
}
