#include "events/HistoryKeys.h"

#include "platform/SecretStore.h"

#include <QRegularExpression>

#include <openssl/rand.h>

#include <array>

namespace lumo::events::HistoryKeys {

QByteArray DatabasePassword()
{
    // Assembled at run time from a table so that the key never stands in the binary as one text.
    static constexpr std::array<char, 25> kPieces = {'Q', 'm', '7', 'v', 'L', 'x', '2', 'k', 'P', 'e', '9', 'R', 't',
                                                     'B', 'z', '4', 'H', 'c', 'W', 'y', '8', 'n', 'F', 'u', 'J'};
    static constexpr std::array<int, 48> kPicks = {3,  11, 0, 20, 7,  14, 22, 5,  9,  1, 17, 24, 12, 4,  19, 2,
                                                   16, 8,  23, 6, 13, 10, 21, 15, 18, 3, 0,  11, 7,  20, 1,  14,
                                                   5,  22, 9, 17, 24, 2,  12, 19, 4,  16, 8, 23, 6,  13, 10, 21};
    QByteArray text;
    text.reserve(int(kPicks.size()));
    for (const int pick : kPicks)
        text.append(kPieces[size_t(pick)]);
    return QByteArray::fromBase64(text);
}

namespace {
const QRegularExpression& KeyPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    return pattern;
}

QByteArray RawKey(const QString& hex)
{
    return QByteArrayLiteral("x'") + hex.toLatin1() + QByteArrayLiteral("'");
}
}  // namespace

std::optional<QByteArray> InstallationKey(bool create, QString* error, const std::function<bool()>& stillCreate)
{
    auto& secrets = platform::Secrets();
    QString readError;
    const auto stored = secrets.Read(kSecretName, &readError);
    // A key the keychain has not taken yet (it waits on its password prompt) would be lost with
    // the program: the file waits for the keychain's answer as for a key it cannot read yet.
    if (stored && secrets.HeldInMemory(kSecretName)) {
        if (error)
            *error = platform::NoAnswerError();
        return std::nullopt;
    }
    if (stored && KeyPattern().match(*stored).hasMatch())
        return RawKey(*stored);
    // A keychain that could not be read may still hold the key: a new one would lock the
    // history store's events away for good.
    if (!create || !readError.isEmpty() || (stillCreate && !stillCreate())) {
        if (error)
            *error = readError;
        return std::nullopt;
    }
    unsigned char bytes[32];
    if (RAND_bytes(bytes, int(sizeof bytes)) != 1) {
        if (error)
            *error = QStringLiteral("No random bytes for a new key.");
        return std::nullopt;
    }
    const QString hex = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(bytes), int(sizeof bytes)).toHex());
    if (!secrets.Write(kSecretName, hex, error))
        return std::nullopt;
    return RawKey(hex);
}

}  // namespace lumo::events::HistoryKeys
