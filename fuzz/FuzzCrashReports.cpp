// libFuzzer target for the crash-report files the uploader sends: a file is a report when it is
// a JSON object with the member "lumocrash", whose value identifies it.
#include "FuzzSupport.h"
#include "app/shell/ExceptionUploader.h"

#include <cstddef>
#include <cstdint>

using namespace lumo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::EnsureApplication();
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    (void)app::ExceptionUploader::ReportIdentifier(content);
    return 0;
}
