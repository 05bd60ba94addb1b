/*
 * Keeps the entries in a list and finds a key by walking it, which preserves the order of first
 * storage at a cost that grows with the count. The operations on the entries take the mutex and
 * then use the unlocked IndexOf. The mutex is not recursive, so one locking method must not call
 * another on the same object.
 */
#include "preferences/Dictionary.h"

#include <cmath>

namespace lumo::preferences {

namespace {

bool IsText(const QVariant& value)
{
    const int type = value.typeId();
    return type == QMetaType::QString || type == QMetaType::QByteArray || type == QMetaType::QChar;
}

bool IsNaN(const QVariant& value)
{
    const int type = value.typeId();
    return (type == QMetaType::Double || type == QMetaType::Float) && std::isnan(value.toDouble());
}

// A QString equals only another QString: the text "5" does not find the number 5, although
// QVariant could convert between them. Dictionaries compare by identity, so two with equal content
// are different keys.
bool KeysEqual(const QVariant& left, const QVariant& right, Qt::CaseSensitivity keyCase)
{
    const bool leftText = left.typeId() == QMetaType::QString;
    const bool rightText = right.typeId() == QMetaType::QString;
    if (leftText && rightText)
        return QString::compare(left.toString(), right.toString(), keyCase) == 0;
    if (leftText != rightText && (IsText(left) || IsText(right)))
        return false;
    if (IsDictionary(left) || IsDictionary(right))
        return IsDictionary(left) && IsDictionary(right) && ToDictionary(left) == ToDictionary(right);
    // A number that is not a number never equals itself; as a key it must still find its entry.
    return left == right || (IsNaN(left) && IsNaN(right));
}

}  // namespace

Dictionary::Dictionary(Qt::CaseSensitivity keyCase) : mKeyCase(keyCase) {}

std::shared_ptr<Dictionary> Dictionary::Create(Qt::CaseSensitivity keyCase)
{
    return std::make_shared<Dictionary>(keyCase);
}

// At most one entry can match, as SetValue appends only when this finds nothing.
qsizetype Dictionary::IndexOf(const QVariant& key) const
{
    for (qsizetype index = 0; index < mEntries.size(); ++index) {
        if (KeysEqual(mEntries[index].first, key, mKeyCase))
            return index;
    }
    return -1;
}

qsizetype Dictionary::Count() const
{
    std::lock_guard lock(mMutex);
    return mEntries.size();
}

bool Dictionary::HasKey(const QVariant& key) const
{
    std::lock_guard lock(mMutex);
    return IndexOf(key) >= 0;
}

// The fallback is for an absent key only; a stored invalid variant is returned as it is.
QVariant Dictionary::Value(const QVariant& key, const QVariant& fallback) const
{
    std::lock_guard lock(mMutex);
    const qsizetype index = IndexOf(key);
    return index >= 0 ? mEntries[index].second : fallback;
}

// The key keeps its first spelling: in a case-blind dictionary, storing "Name" and then "NAME"
// leaves one entry, under "Name".
void Dictionary::SetValue(const QVariant& key, const QVariant& value)
{
    std::lock_guard lock(mMutex);
    const qsizetype index = IndexOf(key);
    if (index >= 0)
        mEntries[index].second = value;
    else
        mEntries.append({key, value});
}

void Dictionary::Remove(const QVariant& key)
{
    std::lock_guard lock(mMutex);
    const qsizetype index = IndexOf(key);
    if (index >= 0)
        mEntries.removeAt(index);
}

void Dictionary::Clear()
{
    std::lock_guard lock(mMutex);
    mEntries.clear();
}

// The copy is shallow: a nested dictionary in it is the same object as in the original.
QList<Dictionary::Entry> Dictionary::Entries() const
{
    std::lock_guard lock(mMutex);
    return mEntries;
}

QVariant Dictionary::KeyAt(qsizetype index) const
{
    std::lock_guard lock(mMutex);
    return index >= 0 && index < mEntries.size() ? mEntries[index].first : QVariant();
}

bool IsDictionary(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<DictionaryPtr>();
}

// Null can also mean that the variant holds a null dictionary pointer; IsDictionary tells the two
// apart.
DictionaryPtr ToDictionary(const QVariant& value)
{
    return IsDictionary(value) ? value.value<DictionaryPtr>() : nullptr;
}

QVariant FromDictionary(const DictionaryPtr& dictionary)
{
    return QVariant::fromValue(dictionary);
}

}  // namespace lumo::preferences
