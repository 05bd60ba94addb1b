#pragma once

#include <QByteArray>
#include <QLine>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <ostream>

// Readable gtest output for Qt texts, points, segments and rectangles: include in every test that compares
// them (an instantiation without the printers would print raw bytes for all).
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

inline void PrintTo(const QStringList& list, std::ostream* out)
{
    if (list.isEmpty())
        *out << "[]";
    else
        *out << '[' << list.join(QStringLiteral("\", \"")).prepend('"').append('"').toStdString() << ']';
}

inline void PrintTo(const QPoint& point, std::ostream* out)
{
    *out << '(' << point.x() << ',' << point.y() << ')';
}

inline void PrintTo(const QLine& line, std::ostream* out)
{
    PrintTo(line.p1(), out);
    *out << '-';
    PrintTo(line.p2(), out);
}

inline void PrintTo(const QRect& rect, std::ostream* out)
{
    *out << rect.x() << ',' << rect.y() << ' ' << rect.width() << 'x' << rect.height();
}
