// libFuzzer target for the cloud gateway's JSON replies: the parser and member readers every
// cloud reply goes through, the repair of replies with tabs, the conversion of a reading reply
// into a cloud meter's readings (with the application database on a temporary file), and the
// meter lookup's replies (an error reply, the meters of a key, a meter's generation, the read
// intervals). The first input byte picks the reader; the rest is the reply body.
#include "FuzzSupport.h"
#include "cloud/CloudJson.h"
#include "cloud/CloudReadingJson.h"
#include "cloud/NimboMeterLookup.h"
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
    switch (data[0] % 7) {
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
    case 2: {
        protocol::ReadRegularDataProtocol protocol(CloudMeter());
        cloud::CloudReadingJson::ProcessJsonData(protocol, text);
        break;
    }
    case 3: {
        const qint64 statuses[] = {200, 201, 202, 400, 401, 500};
        const auto error = cloud::NimboMeterLookup::ReplyError(statuses[(data[0] / 7) % 6], text);
        if (!cloud::CloudJson::Parse(text) && (!error || error->isEmpty()))
            __builtin_trap();  // a body that is not JSON is refused with the parser's words
        break;
    }
    case 4:
        (void)cloud::NimboMeterLookup::MetersFromReply(text);
        break;
    case 5:
        (void)cloud::NimboMeterLookup::GenerationFromReply(text);
        break;
    default:
        (void)cloud::NimboMeterLookup::IntervalsFromReply(text);
        break;
    }
    return 0;
}
