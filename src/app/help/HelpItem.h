#pragma once

#include <QString>

struct _xmlNode;

namespace lumo::app::help {

// One help item: what an info button shows. Setters store a value (texts compared ignoring letter
// case) and set the change mark only when it differs; nothing clears the mark once set.
class InfoButtonParameters final {
public:
    InfoButtonParameters() = default;
    // The ID constructor: an enabled item with no texts, for a button without help data.
    explicit InfoButtonParameters(const QString& id);
    // A copy never inherits the change mark.
    InfoButtonParameters(const InfoButtonParameters& other);
    InfoButtonParameters& operator=(const InfoButtonParameters&) = delete;
    // From an "info" element of the help-data file; a null element leaves everything at its
    // creation value (disabled).
    static InfoButtonParameters FromElement(const _xmlNode* element);

    const QString& ID() const { return mID; }
    const QString& Subject() const { return mSubject; }
    const QString& Description() const { return mDescription; }
    qint64 WindowSize() const { return mWindowSize; }
    bool Enabled() const { return mEnabled; }
    void SetID(const QString& value);
    void SetSubject(const QString& value);
    void SetDescription(const QString& value);
    void SetWindowSize(qint64 value);
    void SetEnabled(bool value);

    bool IsIncomplete() const { return mDescription.isEmpty() || mSubject.isEmpty(); }
    bool WasChanged() const { return mChanged; }
    // Appends id, subject, description, windowsize and enabled to `element`.
    void Save(_xmlNode* element) const;

private:
    QString mID;
    QString mSubject;
    QString mDescription;
    qint64 mWindowSize = 0;
    bool mEnabled = false;
    bool mChanged = false;
};

}  // namespace lumo::app::help
