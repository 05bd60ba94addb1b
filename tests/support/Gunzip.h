#pragma once

#include <QByteArray>

#include <zlib.h>

namespace lumo::test {

// What `gzip -d` makes of `data`: every member unpacked in turn, their bytes joined. Empty when a
// member is cut short or damaged; `members` gets how many there were.
inline QByteArray Gunzip(const QByteArray& data, int* members = nullptr)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 16) != Z_OK)
        return {};
    QByteArray out;
    char buffer[65536];
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    int count = 0;
    int rc = Z_OK;
    while (true) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        rc = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        if (rc == Z_STREAM_END) {
            ++count;
            if (stream.avail_in == 0)
                break;
            inflateReset(&stream);
        } else if (rc != Z_OK) {
            break;
        }
    }
    inflateEnd(&stream);
    if (members)
        *members = count;
    return rc == Z_STREAM_END ? out : QByteArray();
}

} // namespace lumo::test
