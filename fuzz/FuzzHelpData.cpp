// libFuzzer target for the help data "InfoButton Data.xml" as the info buttons load it: the
// document's checks, its items and date, and the store written back as a document, which must
// read back with the same items.
#include "FuzzSupport.h"
#include "app/help/HelpData.h"
#include "core/util/XmlHelpers.h"

#include <cstddef>
#include <cstdint>

using namespace lumo;
using app::help::HelpData;
namespace HelpStore = app::help::HelpStore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::EnsureApplication();
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto document = HelpStore::ParseFile(text, QStringLiteral("fuzz input"));
    if (!document)
        return 0;
    (void)HelpData::DocumentDate(*document);
    const HelpData read = HelpData::FromDocument(*document);
    for (const auto& item : read.Items())
        (void)item->IsIncomplete();
    const core::XmlDocument written = read.ToDocument(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    const auto again = HelpStore::ParseFile(core::XMLDocumentExtensions::ToPrettyString(&written).toUtf8(),
                                            QStringLiteral("fuzz output"));
    if (!again || HelpData::FromDocument(*again).Items().size() != read.Items().size())
        __builtin_trap();  // what the help editor saves reads back whole
    return 0;
}
