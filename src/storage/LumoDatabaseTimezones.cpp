#include "storage/LumoDatabase.h"

#include "storage/TimezoneInfo.h"

namespace lumo::storage {

QString LumoDatabase::CurrentTimeZone(const QString& countryCode)
{
    const auto zone = TimezoneInfo::currentTimeZone(countryCode, this);
    return zone ? zone->zoneName : QString();
}

}  // namespace lumo::storage
