#pragma once

#include <QString>

#include <source_location>
#include <stdexcept>

namespace lumo::core {

// The one exception family of the program. Every failure records where it was thrown, so a
// crash report can name the place. Protocols never throw; they report an outcome instead.
class RuntimeException : public std::runtime_error {
public:
    explicit RuntimeException(const QString& message, int errorNumber = 0,
                              std::source_location where = std::source_location::current());

    QString Message() const { return mMessage; }
    int ErrorNumber() const { return mErrorNumber; }
    const std::source_location& Where() const { return mWhere; }
    // "file:line (function)" of the throw.
    QString WhereText() const;
    // The exception's kind, as shown in crash reports ("NilObjectException").
    virtual QString TypeName() const { return QStringLiteral("RuntimeException"); }

private:
    QString mMessage;
    int mErrorNumber;
    std::source_location mWhere;
};

#define LUMO_DECLARE_EXCEPTION(Name)                                                            \
    class Name : public RuntimeException {                                                      \
    public:                                                                                     \
        explicit Name(const QString& message = {}, int errorNumber = 0,                         \
                      std::source_location where = std::source_location::current())             \
            : RuntimeException(message, errorNumber, where)                                     \
        {                                                                                       \
        }                                                                                       \
        QString TypeName() const override { return QStringLiteral(#Name); }                     \
    };

LUMO_DECLARE_EXCEPTION(NilObjectException)
LUMO_DECLARE_EXCEPTION(OutOfBoundsException)
LUMO_DECLARE_EXCEPTION(TypeMismatchException)
LUMO_DECLARE_EXCEPTION(UnsupportedFormatException)
LUMO_DECLARE_EXCEPTION(UnsupportedOperationException)
LUMO_DECLARE_EXCEPTION(InvalidArgumentException)
LUMO_DECLARE_EXCEPTION(IOException)
LUMO_DECLARE_EXCEPTION(DatabaseException)

}  // namespace lumo::core
