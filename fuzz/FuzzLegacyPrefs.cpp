// libFuzzer target for the legacy binary preferences file "Prefs": the header check, the
// deciphering with the built-in key and the dictionary record, walked value by value.
#include "FuzzSupport.h"
#include "preferences/BPrefs.h"

#include <cstddef>
#include <cstdint>

using namespace lumo;
using preferences::BPrefs;
using preferences::DictionaryPtr;

namespace {

void Walk(const DictionaryPtr& dictionary, int depth)
{
    if (!dictionary || depth > 8)
        return;
    for (const auto& [key, value] : dictionary->Entries()) {
        if (!dictionary->HasKey(key))
            __builtin_trap();  // every key read is found again
        (void)value.toString();
        Walk(preferences::ToDictionary(value), depth + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::EnsureApplication();
    static const QByteArray key = BPrefs(nullptr).GenerateKey();
    const QByteArray content(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString problem;
    const DictionaryPtr store = BPrefs::Read(content, key, &problem);
    if (!store && problem.isEmpty())
        __builtin_trap();  // every refusal has its message
    Walk(store, 0);
    return 0;
}
