#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <optional>

namespace lumo::cloud::CloudJson {

// Reading members of the gateway's JSON replies. The gateway sends values as JSON numbers or as
// texts that hold numbers; a missing member reads as the text "0". Integers keep every digit
// (nothing passes through a double unless the value itself is a real).

// Parses `text`; nullopt when it is not JSON. Never throws.
std::optional<nlohmann::json> Parse(const QByteArray& text);
// The parser's description of why `text` is not JSON (empty when it is).
QString ParseError(const QByteArray& text);

// The member `key` of `object` as text: a string as it stands, a number in its own digits, true
// and false as "1" and "0"; `fallback` when the member is missing, null or `object` is not an
// object.
QString Text(const nlohmann::json& object, const char* key, const QString& fallback = QStringLiteral("0"));
// A value as text (see Text).
QString ValueText(const nlohmann::json& value);
// The member as a signed 64-bit integer: exact for integers and integer texts; a real or a text
// with a leading number is cut toward zero; 0 when missing or not a number.
qint64 Integer(const nlohmann::json& object, const char* key);
// An integer text read exactly when it is one, else its leading number cut toward zero.
qint64 TextToInteger(const QString& text);
// The member as a real; 0 when missing or not a number.
double Real(const nlohmann::json& object, const char* key);
// True when `object` is an object holding `key`.
bool Has(const nlohmann::json& object, const char* key);

}  // namespace lumo::cloud::CloudJson
