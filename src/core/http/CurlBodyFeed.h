#pragma once

#include "core/http/RequestBody.h"

#include <curl/curl.h>

namespace lumo::core {

// Feeds one body to libcurl as it sends it: a request's upload (CURLOPT_READFUNCTION and
// CURLOPT_SEEKFUNCTION) or the data of one part of a MIME form (curl_mime_data_cb) reads through
// Read and rewinds through Seek, each with the feed as its argument; a rewind to the start opens a
// new reading of the body. The feed must live until the transfer (or the MIME tree) that reads it
// has gone. The transfer's thread.
class BodyFeed final {
public:
    explicit BodyFeed(BodySourcePtr body) : mBody(std::move(body)) {}

    // Opens the first reading: false, with `failure` set, when the body cannot be had.
    bool Open(QString* failure);
    // The bytes the body gives in all (after Open).
    qint64 Size() const { return mSize; }

    static size_t Read(char* into, size_t size, size_t count, void* feed);
    static int Seek(void* feed, curl_off_t offset, int origin);

private:
    BodySourcePtr mBody;
    std::unique_ptr<BodyReading> mReading;
    qint64 mSize = 0;
};

} // namespace lumo::core
