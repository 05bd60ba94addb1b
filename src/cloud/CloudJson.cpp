/*
 * Reads values from JSON replies without trusting their type: a number may come as a number, a
 * text or a boolean. Text, Integer and Real first check the member with Has and then convert by
 * the type found, so a missing member gives a default and no exception.
 */
#include "cloud/CloudJson.h"

#include "core/util/StringExtensions.h"

#include <cmath>
#include <limits>

namespace lumo::cloud::CloudJson {

std::optional<nlohmann::json> Parse(const QByteArray& text)
{
    // The last argument turns exceptions off; a syntax error then comes back as a discarded value.
    auto parsed = nlohmann::json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

QString ParseError(const QByteArray& text)
{
    try {
        // Parsed again with exceptions on, because only the exception carries the description.
        const auto parsed = nlohmann::json::parse(text.constBegin(), text.constEnd());
        Q_UNUSED(parsed);
    } catch (const nlohmann::json::exception& error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

bool Has(const nlohmann::json& object, const char* key)
{
    return object.is_object() && object.contains(key);
}

QString ValueText(const nlohmann::json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    if (value.is_boolean())
        return value.get<bool>() ? QStringLiteral("1") : QStringLiteral("0");
    if (value.is_null())
        return QStringLiteral("0");
    return QString::fromStdString(value.dump());
}

QString Text(const nlohmann::json& object, const char* key, const QString& fallback)
{
    if (!Has(object, key))
        return fallback;
    const auto& value = object.at(key);
    if (value.is_null())
        return fallback;
    return ValueText(value);
}

qint64 TextToInteger(const QString& text)
{
    bool ok = false;
    // The exact reading comes first, as a double would round 9007199254740993 to 9007199254740992.
    // A text such as "12.7" fails here and takes the path below, giving 12.
    const qint64 exact = text.trimmed().toLongLong(&ok);
    if (ok)
        return exact;
    return core::StringExtensions::StringToInteger(text);
}

qint64 Integer(const nlohmann::json& object, const char* key)
{
    if (!Has(object, key))
        return 0;
    const auto& value = object.at(key);
    // Must come before the signed test, which is also true for unsigned numbers: a value above the
    // signed maximum would wrap to a negative one. Here it is held at the maximum.
    if (value.is_number_unsigned()) {
        const auto number = value.get<quint64>();
        return number > quint64(std::numeric_limits<qint64>::max()) ? std::numeric_limits<qint64>::max()
                                                                    : qint64(number);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float()) {
        // Cuts toward zero: 12.9 gives 12 and -12.9 gives -12.
        const double number = std::trunc(value.get<double>());
        // The bound is 2 to the power 63, the first double too large for the type. Converting such
        // a value is undefined, so both ends are clamped before the cast.
        if (!std::isfinite(number) || number >= 9.2233720368547758e18)
            return number < 0 ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        if (number <= -9.2233720368547758e18)
            return std::numeric_limits<qint64>::min();
        return qint64(number);
    }
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_string())
        return TextToInteger(ValueText(value));
    return 0;
}

double Real(const nlohmann::json& object, const char* key)
{
    if (!Has(object, key))
        return 0;
    const auto& value = object.at(key);
    if (value.is_number())
        return value.get<double>();
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_string())
        return core::StringExtensions::StringToDouble(ValueText(value));
    return 0;
}

}  // namespace lumo::cloud::CloudJson
