/*
 * Turns a byte stream into records with a small state machine: MoveNext throws away the current
 * row, reads bytes until a record ends and leaves its fields for IdxField and FieldCount. The
 * constructor and FromFile read the first record themselves, so a caller loops while AtEOF is
 * false, using the row and then calling MoveNext. The device's position is the cursor, so moving
 * the device from outside changes what is read next. After Close, a set made from a path can start
 * again with MoveFirst.
 */
#include "events/CSVRecordSet.h"

#include "core/util/RuntimeException.h"

#include <QFile>
#include <QIODevice>

namespace lumo::events {

namespace {
constexpr char kComma = ',';
constexpr char kQuote = '"';
constexpr char kCR = '\r';
constexpr char kLF = '\n';
}  // namespace

CSVRecordSet::CSVRecordSet(QIODevice* stream) : inputFile(stream)
{
    MoveNext();
}

std::unique_ptr<CSVRecordSet> CSVRecordSet::FromFile(const QString& path)
{
    // The private default constructor reads nothing, so the file can be opened before the first
    // record is read; make_unique could not reach it.
    std::unique_ptr<CSVRecordSet> set(new CSVRecordSet);
    if (path.isEmpty())
        return set;
    set->myFile = path;
    set->OpenFile();
    set->MoveNext();
    return set;
}

// Defined here because the header only forward-declares QFile, and deleting mOwnedFile needs the
// full type.
CSVRecordSet::~CSVRecordSet() = default;

void CSVRecordSet::OpenFile()
{
    auto file = std::make_unique<QFile>(myFile);
    if (!file->open(QIODevice::ReadOnly))
        throw core::IOException(QStringLiteral("Could not open \"%1\": %2").arg(myFile, file->errorString()));
    // Stored once the open has succeeded, so a throw leaves the set's stream as it was.
    mOwnedFile = std::move(file);
    inputFile = mOwnedFile.get();
}

bool CSVRecordSet::ReadByte(char& byte)
{
    return inputFile && inputFile->getChar(&byte);
}

void CSVRecordSet::TakeFollowingLF()
{
    // Looks one byte past a CR: an LF belongs to the same line break and is swallowed, any other
    // byte goes back to start the next record.
    char next = 0;
    if (ReadByte(next) && next != kLF)
        inputFile->ungetChar(next);
}

void CSVRecordSet::MoveNext()
{
    currentRow.clear();
    fieldBuffer.clear();
    state = FieldStart;
    if (!inputFile)
        return;
    char byte = 0;
    while (ReadByte(byte)) {
        switch (state) {
        case FieldStart:
        case Unquoted:
            if (byte == kComma) {
                newField(fieldBuffer);
                fieldBuffer.clear();
                state = FieldStart;
            } else if (byte == kLF || byte == kCR) {
                newField(fieldBuffer);
                if (byte == kCR)
                    TakeFollowingLF();
                return;
            } else if (byte == kQuote) {
                state = state == FieldStart ? Quoted : Malformed;
            } else {
                fieldBuffer.append(byte);
                state = Unquoted;
            }
            break;
        case Malformed: {
            // The field that met a stray quote is dropped up to its comma. A line break ends the
            // record as it would anywhere else, so the next line never joins this one.
            fieldBuffer.clear();
            state = FieldStart;
            char skipped = byte;
            bool more = true;
            if (skipped != kCR && skipped != kLF) {
                while ((more = ReadByte(skipped)) && skipped != kComma && skipped != kCR && skipped != kLF) {
                }
            }
            if (more && (skipped == kCR || skipped == kLF)) {
                if (skipped == kCR)
                    TakeFollowingLF();
                return;
            }
            break;
        }
        case Quoted:
            // A quote here may close the field or be the first of a pair, so the next byte
            // decides: "a""b",c gives a"b and then c.
            if (byte == kQuote)
                state = QuoteInQuoted;
            else
                fieldBuffer.append(byte);
            break;
        case QuoteInQuoted:
            if (byte == kQuote) {
                fieldBuffer.append(kQuote);
                state = Quoted;
            } else if (byte == kComma) {
                newField(fieldBuffer);
                fieldBuffer.clear();
                state = FieldStart;
            } else if (byte == kLF || byte == kCR) {
                newField(fieldBuffer);
                if (byte == kCR)
                    TakeFollowingLF();
                return;
            } else {
                fieldBuffer.append(byte);  // text after a closing quote reopens the quoted part
                state = Quoted;
            }
            break;
        default:
            return;
        }
    }
    // End of input: a field being read ends here, unless its closing quote never came.
    if (!fieldBuffer.isEmpty() && state != Quoted)
        newField(fieldBuffer);
}

bool CSVRecordSet::AtEOF() const
{
    // After the last record is read the device is at its end but the row still counts, so this
    // stays false until one more MoveNext empties the row.
    return !inputFile || (inputFile->atEnd() && currentRow.empty());
}

std::optional<CSVField> CSVRecordSet::IdxField(qint64 index) const
{
    if (currentRow.empty() || index < 1 || index > FieldCount())
        return std::nullopt;
    return CSVField(currentRow[size_t(index - 1)]);
}

void CSVRecordSet::MoveFirst()
{
    if (!inputFile) {
        if (myFile.isEmpty())
            throw core::NilObjectException(QStringLiteral("CSVRecordSet.MoveFirst: no stream"));
        OpenFile();
    }
    inputFile->seek(0);
    MoveNext();
}

void CSVRecordSet::Close()
{
    // myFile is kept, which lets MoveFirst reopen a file. A stream passed in by the caller is
    // forgotten here, not closed.
    inputFile = nullptr;
    mOwnedFile.reset();
    currentRow.clear();
    fieldBuffer.clear();
    state = Closed;
}

}  // namespace lumo::events
