/*
 * Keeps the message twice, as UTF-8 for what() and as a QString for Message(), and formats the
 * recorded source location as text on request.
 */
#include "core/util/RuntimeException.h"

namespace lumo::core {

RuntimeException::RuntimeException(const QString& message, int errorNumber, std::source_location where)
    : std::runtime_error(message.toStdString()), mMessage(message), mErrorNumber(errorNumber), mWhere(where)
{
}

QString RuntimeException::WhereText() const
{
    return QStringLiteral("%1:%2 (%3)")
        .arg(QString::fromUtf8(mWhere.file_name()))
        .arg(mWhere.line())
        .arg(QString::fromUtf8(mWhere.function_name()));
}

}  // namespace lumo::core
