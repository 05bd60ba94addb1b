// libFuzzer target for the release notes "Revision Notes.json" as the release-notes window reads
// them: the notes, their version keys, dates and text export, and the notes saved again, which
// must read back as many.
#include "FuzzSupport.h"
#include "app/help/RevisionNote.h"

#include <QTextStream>

#include <cstddef>
#include <cstdint>

using namespace lumo;
namespace Notes = app::help::RevisionNotesFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::EnsureApplication();
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QString problem;
    const auto notes = Notes::Parse(text, &problem);
    if (notes.empty())
        return 0;
    QString exported;
    QTextStream stream(&exported);
    for (const auto& note : notes) {
        (void)note->SortVersion();
        (void)note->ResolutionDate();
        (void)note->GetJSON();
        note->Export(stream);
    }
    QString again;
    if (Notes::Parse(Notes::Contents(notes), &again).size() != notes.size() || !again.isEmpty())
        __builtin_trap();  // what the editor saves reads back whole
    return 0;
}
