/*
 * Passes each call of the preference store on to one shared UserDefaults object. Changing or
 * deleting a value does not call Synchronize; only Save does, so a caller ends its changes with
 * it.
 */
#include "preferences/MacPreferencesEngine.h"

#include "core/util/RuntimeException.h"
#include "preferences/Dictionary.h"
#include "preferences/FolderItem.h"
#include "preferences/UserDefaults.h"

namespace lumo::preferences {

MacPreferencesEngine::MacPreferencesEngine() : MacPreferencesEngine(UserDefaults::Standard()) {}

MacPreferencesEngine::MacPreferencesEngine(std::shared_ptr<UserDefaults> data) : mData(std::move(data))
{
    // Tests the member, because the parameter has been moved from by now and is empty either way.
    if (!mData)
        throw core::NilObjectException(QStringLiteral("The user defaults are not available"));
}

MacPreferencesEngine::~MacPreferencesEngine() = default;

void MacPreferencesEngine::DeleteValue(const QString& key)
{
    mData->RemoveObject(key);
}

bool MacPreferencesEngine::HasKey(const QString& key) const
{
    return mData->Object(key).has_value();
}

void MacPreferencesEngine::Save()
{
    mData->Synchronize();
}

// Wider than what SetValue stores: Preferences asks here about the caller's raw value, and only
// then turns points, sizes, rectangles and folder items into texts.
bool MacPreferencesEngine::SupportsValue(const QVariant& value) const
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::QColor:
    case QMetaType::QDateTime:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::QString:
    case QMetaType::QRect:
    case QMetaType::QPoint:
    case QMetaType::QSize:
        return true;
    default:
        return IsDictionary(value) || IsFolderItem(value);
    }
}

QVariant MacPreferencesEngine::Value(const QString& key) const
{
    return mData->Object(key).value_or(QVariant());
}

// The kind of the value decides. One that is not listed, such as a QPoint handed in directly, is
// dropped without notice, and what the key held before stays.
void MacPreferencesEngine::SetValue(const QString& key, const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::QColor:
    case QMetaType::QDateTime:
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::QString:
        mData->SetObject(key, value);
        return;
    default:
        if (IsDictionary(value))
            mData->SetObject(key, value);
        return;
    }
}

}  // namespace lumo::preferences
