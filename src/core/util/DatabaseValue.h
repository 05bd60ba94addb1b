#pragma once

#include <QString>

namespace lumo::core {

// One column value of a fetched row, read and written as text (NULL reads as the empty text).
// The database layer adapts its own row types to this.
class DatabaseField {
public:
    virtual ~DatabaseField();
    virtual QString StringValue() const = 0;
    virtual void SetStringValue(const QString& text) = 0;
};

// A row being built for insertion; columns are set by name to text.
class DatabaseRecord {
public:
    virtual ~DatabaseRecord();
    virtual void SetColumn(const QString& name, const QString& text) = 0;
};

// A field held in memory: for callers that hold the text themselves.
class TextField final : public DatabaseField {
public:
    explicit TextField(QString text = {}) : mText(std::move(text)) {}
    QString StringValue() const override { return mText; }
    void SetStringValue(const QString& text) override { mText = text; }

private:
    QString mText;
};

}  // namespace lumo::core
