#pragma once

#include <QString>
#include <QVariant>

namespace lumo::events {

// The text of one field of a CSVRecordSet record: a copy, so changing it leaves the set alone.
class CSVField final {
public:
    explicit CSVField(const QString& text) : myValue(text) {}
    QString StringValue() const { return myValue.toString(); }
    void SetStringValue(const QString& text) { myValue = text; }

private:
    QVariant myValue;
};

}  // namespace lumo::events
