#pragma once

#include "events/CSVField.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class QFile;
class QIODevice;

namespace lumo::events {

// Comma-separated text read one record at a time, forwards only, under the names of a database
// result set. The dialect is fixed: comma separators, double-quote quoting with doubled quotes
// inside, CR, LF or CR LF ending a record (inside quotes they are field text), no header and no
// trimming. Fields are the bytes between their delimiters (UTF-8 passes through unharmed); a field
// that meets a stray quote outside quotes is dropped, and its line still ends the record. Malformed
// input never fails. Memory is bounded by the longest record. Not thread-safe.
class CSVRecordSet final {
public:
    // Reads from `stream` (not owned; it must outlive the set), from its current position; the
    // first record is read at once.
    explicit CSVRecordSet(QIODevice* stream);
    // Reads the file at `path` (an empty path gives an empty set). Throws core::IOException when
    // the file cannot be opened.
    static std::unique_ptr<CSVRecordSet> FromFile(const QString& path);
    ~CSVRecordSet();
    CSVRecordSet(const CSVRecordSet&) = delete;
    CSVRecordSet& operator=(const CSVRecordSet&) = delete;

    void MoveNext();
    // True without a stream, or at the end of the input with no record current. (The result
    // set's EOF, renamed: EOF is a macro of the C library.)
    bool AtEOF() const;
    qint64 FieldCount() const { return qint64(currentRow.size()); }
    // The field at a 1-based index, or nothing outside 1 … FieldCount.
    std::optional<CSVField> IdxField(qint64 index) const;
    // Rewinds to byte 0 (reopening the file after Close) and reads the first record. Throws
    // core::NilObjectException for a stream set that was closed, core::IOException when the file
    // cannot be opened again.
    void MoveFirst();
    void Close();

    bool BOF() const { return false; }
    qint64 RecordCount() const { return -1; }
    std::optional<CSVField> Field(const QString&) const { return std::nullopt; }
    void MoveLast() {}
    void MovePrevious() {}
    void Edit() {}
    void Update() {}
    void DeleteRecord() {}

private:
    enum State : qint64 { Closed = 0, FieldStart = 1, Unquoted = 2, Malformed = 4, Quoted = 5, QuoteInQuoted = 6 };

    CSVRecordSet() = default;
    void newField(const QByteArray& bytes) { currentRow.push_back(QString::fromUtf8(bytes)); }
    bool ReadByte(char& byte);
    void TakeFollowingLF();
    void OpenFile();

    std::vector<QString> currentRow;
    QByteArray fieldBuffer;
    QIODevice* inputFile = nullptr;
    std::unique_ptr<QFile> mOwnedFile;
    QString myFile;
    qint64 state = Closed;
};

}  // namespace lumo::events
