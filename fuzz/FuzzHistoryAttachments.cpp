// libFuzzer target for an attachment's contents as a history file keeps them, which another
// program may have written: the digits read back a piece at a time (the History page's save) must
// be the bytes the whole decoding makes of them, and the move of the attachments to the layout of
// version 4 must keep each value byte for byte. The first input byte picks the stored kind (text,
// blob, number) and the size of the pieces; the rest is the stored value.
#include "FuzzSupport.h"
#include "events/HistoryDigits.h"
#include "events/HistoryLayoutMove.h"
#include "storage/PersistentDatabase.h"
#include "storage/RecordSet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

using namespace lumo;

namespace {

// The bytes of `value` decoded as the save reads them: in pieces, paired by the parity of its
// size first and read again with the other when the number of digits says so.
QByteArray DecodedInPieces(const QByteArray& value, qsizetype pieceSize)
{
    bool odd = value.size() % 2 != 0;
    for (int pass = 0; pass < 2; ++pass) {
        events::HistoryDigits digits(odd);
        QByteArray bytes;
        for (qsizetype offset = 0; offset < value.size(); offset += pieceSize)
            bytes += digits.Decode(QByteArrayView(value.constData() + offset, std::min(pieceSize, value.size() - offset)));
        if ((digits.Digits() % 2 != 0) == odd)
            return bytes;
        odd = !odd;
    }
    __builtin_trap();  // the second pass is paired by what the first counted
}

void Run(storage::PersistentDatabase& data, const QString& sql, const QVariantList& values = {})
{
    data.SQLExecute(sql, values);
    if (data.Error())
        __builtin_trap();  // the fixture's own statements always run
}

// A history of layout 3 holding `value` as the contents of an attachment of its one event, and
// another of no event; moved, the first keeps its bytes, the other goes.
void Move(const QByteArray& value, int kind)
{
    storage::PersistentDatabase data;
    data.SetDatabaseFile(QStringLiteral(":memory:"));
    if (!data.CreateDatabaseFile())
        __builtin_trap();
    Run(data, QStringLiteral("CREATE TABLE \"events\" (\"event_id\" TEXT NOT NULL PRIMARY KEY, \"event_time\" TEXT NOT NULL);"));
    Run(data, QStringLiteral(
                  "CREATE TABLE \"attachments\" (\"attachment_id\" TEXT NOT NULL PRIMARY KEY, \"event_id\" TEXT NOT NULL "
                  "REFERENCES \"events\"(\"event_id\") ON DELETE CASCADE DEFERRABLE INITIALLY DEFERRED, "
                  "\"attachment_content\" TEXT NOT NULL, \"attachment_name\" TEXT NOT NULL, \"attachment_mime_type\" "
                  "TEXT NOT NULL, \"attachment_size\" INT64 NOT NULL);"));
    Run(data, QStringLiteral("CREATE INDEX \"attachments_event_id_idx\" ON \"attachments\"(\"event_id\");"));
    Run(data, QStringLiteral("CREATE INDEX \"attachments_lower_id_idx\" ON \"attachments\"(LOWER(\"attachment_id\"));"));
    Run(data, QStringLiteral("INSERT INTO \"events\" VALUES ('e', '2026-01-02 03:04:05 +00:00');"));
    const QString cast = kind == 0 ? QStringLiteral("CAST(? AS TEXT)") : kind == 1 ? QStringLiteral("CAST(? AS BLOB)")
                                                                                  : QStringLiteral("?");
    const QVariant stored = kind == 2 ? QVariant(value.toLongLong()) : QVariant(value);
    Run(data, QStringLiteral("INSERT INTO \"attachments\" VALUES ('A', 'e', %1, 'a.csv', 'text/csv', 1);").arg(cast),
        {stored});
    Run(data, QStringLiteral("INSERT INTO \"attachments\" VALUES ('B', 'gone', '00', 'b.csv', 'text/csv', 1);"));
    Run(data, QStringLiteral("PRAGMA user_version = 3;"));
    Run(data, QStringLiteral("PRAGMA foreign_keys = ON;"));  // as the history runs
    const auto before = data.SQLSelect(QStringLiteral("SELECT CAST(\"attachment_content\" AS BLOB) FROM \"attachments\" "
                                                      "WHERE \"attachment_id\" = 'A';"));
    if (data.Error() || !before || before->RecordCount() != 1)
        __builtin_trap();
    before->MoveFirst();
    const QByteArray kept = before->FieldAt(1).toByteArray();

    const auto result = events::HistoryLayoutMove(
                            data, [] { return std::numeric_limits<qint64>::max(); }, [] { return false; })
                            .Run();
    if (result.outcome != events::HistoryLayoutMove::Outcome::Done)
        __builtin_trap();  // a value of any kind moves
    const auto version = data.SQLSelect(QStringLiteral("PRAGMA user_version;"));
    if (data.Error() || !version || version->RecordCount() != 1 || (version->MoveFirst(), version->FieldAt(1).toInt()) != 4)
        __builtin_trap();
    const auto after = data.SQLSelect(QStringLiteral(
        "SELECT \"attachment_id\", CAST(\"attachment_content\" AS BLOB) AS \"content\" FROM \"attachments\";"));
    if (data.Error() || !after || after->RecordCount() != 1)
        __builtin_trap();  // the attachment of no event is gone, the other kept
    after->MoveFirst();
    if (after->StringValue(QStringLiteral("attachment_id")) != QLatin1String("A") ||
        after->FieldAt(2).toByteArray() != kept)
        __builtin_trap();
    data.Close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    fuzz::EnsureApplication();
    const QByteArray value(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    const qsizetype pieceSize = 1 + (data[0] >> 2);
    if (DecodedInPieces(value, pieceSize) != QByteArray::fromHex(value))
        __builtin_trap();
    Move(value, data[0] % 3);
    return 0;
}
