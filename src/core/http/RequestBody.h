#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

namespace lumo::core {

// One reading of a request body from its first byte. Used by one thread at a time (the
// transfer's).
class BodyReading {
public:
    virtual ~BodyReading() = default;
    // The bytes this reading gives in all.
    virtual qint64 Size() const = 0;
    // Copies up to `room` of the next bytes into `into`: how many, 0 only once all have been
    // given, or -1 when the next bytes cannot be had.
    virtual qint64 Read(char* into, qint64 room) = 0;
};

// A request body (or one part of a form) made a piece at a time as it goes out, so that no
// transfer holds a body of any size whole beside where its bytes already are. Every reading of one
// body gives the same bytes. A body does not change once made: its readings may be opened on any
// thread, each with state of its own.
class BodySource {
public:
    virtual ~BodySource() = default;
    // A reading from the first byte; null, with `failure` set, when the bytes cannot be had.
    virtual std::unique_ptr<BodyReading> Open(QString* failure) const = 0;
};

using BodySourcePtr = std::shared_ptr<const BodySource>;

// `bytes` as they are, shared with whoever else holds them, never copied.
BodySourcePtr BytesBody(QByteArray bytes);
// The file at `path` as it is when a reading opens it, read as it goes out; a file that cannot be
// opened fails the reading's Open with the system's reason.
BodySourcePtr FileBody(const QString& path);
// The bytes of `inner` in Base64 (RFC 4648's alphabet, "=" padding, no line breaks), encoded a
// piece at a time as they are read.
BodySourcePtr Base64Body(BodySourcePtr inner);
// The bytes of `parts`, one after the other.
BodySourcePtr JoinedBody(std::vector<BodySourcePtr> parts);

// Reads the next `count` bytes of `reading` into `into`, across as many of its reads as that
// takes: how many it gave before its end or a failure (`count` when all came).
qint64 ReadFully(BodyReading& reading, char* into, qint64 count);

// Every byte of a reading of `body`, in pieces of at most `pieceBytes`, to `take` (which returns
// false to stop reading). False, with `failure` set, when the body could not be read whole.
bool ReadEachPiece(const BodySource& body, qint64 pieceBytes,
                   const std::function<bool(QByteArrayView piece)>& take, QString* failure);

} // namespace lumo::core
