// libFuzzer target for the files the event manager imports: trigger and report definition files
// (XML, read into a new trigger or report) and CSV text as the history reads a report's CSV
// attachment, record by record and as the table it shows. The first input byte picks the reader
// and, for definition files, the meter count.
#include "FuzzSupport.h"
#include "events/CSVRecordSet.h"
#include "events/DataTrigger.h"
#include "events/HistoryEventRenderer.h"
#include "events/TriggerDefinitionFile.h"
#include "events/reports/MeterReport.h"
#include "events/reports/ReportDefinitionFile.h"

#include <QBuffer>

#include <cstddef>
#include <cstdint>

using namespace lumo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    fuzz::EnsureApplication();
    const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const qint64 meterCount = (data[0] >> 2) % 3;
    switch (data[0] % 3) {
    case 0: {
        const auto result = events::TriggerDefinitionFile::ReadText(text, meterCount);
        if (result.definition == nullptr && result.error.isEmpty())
            __builtin_trap();  // every failure has its message
        break;
    }
    case 1: {
        const auto result = events::ReportDefinitionFile::ReadText(text, meterCount);
        if (result.definition == nullptr && result.error.isEmpty())
            __builtin_trap();
        break;
    }
    default: {
        QBuffer buffer;
        buffer.setData(text);
        buffer.open(QIODevice::ReadOnly);
        events::CSVRecordSet records(&buffer);
        qint64 guard = 0;
        for (; !records.AtEOF() && guard <= text.size(); records.MoveNext(), ++guard) {
            for (qint64 i = 0; i <= records.FieldCount() + 1; ++i)
                if (const auto field = records.IdxField(i))
                    (void)field->StringValue();
        }
        if (guard > text.size())
            __builtin_trap();  // more records than bytes: the reader does not advance
        records.MoveFirst();
        (void)events::HistoryEventRenderer::CSVToHTML(text);
        break;
    }
    }
    return 0;
}
