// libFuzzer target for the replies of the update server as the update check judges them: the
// transfer's outcome (libcurl code, HTTP status) from the first input bytes, the body from the
// rest, read into the update information. (The cloud gateway's reply bodies are JSON: see
// FuzzCloudJson.)
#include "FuzzSupport.h"
#include "app/updater/AutoUpdateJVQSocket.h"
#include "app/updater/UpdateInformation.h"

#include <cstddef>
#include <cstdint>

using namespace lumo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    fuzz::EnsureApplication();
    const qint64 curlError = data[0] % 4 == 0 ? qint64(data[0] >> 2) : 0;
    const qint64 statuses[] = {200, 204, 299, 301, 404, 500, 0, 100};
    const qint64 status = statuses[data[1] % 8];
    const QByteArray body(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
    const auto judged = app::AutoUpdateJVQSocket::Judge(curlError, status, body, QStringLiteral("2.3.1"));
    if (judged && (curlError != 0 || status < 200 || status > 299))
        __builtin_trap();  // a failed transfer never offers an update
    const app::UpdateInformation information(QString::fromUtf8(body));
    (void)information.DownloadUrl(true);
    (void)information.DownloadUrl(false);
    return 0;
}
