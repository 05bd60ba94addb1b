#pragma once

#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QVariant>

#include <memory>
#include <mutex>

namespace lumo::preferences {

// An ordered dictionary of variants with reference semantics: it is shared through
// std::shared_ptr, so the same dictionary may be stored in several places, or inside itself, and
// stays one object. Keys are normally texts; a key of another kind compares by value, and a NaN
// number key equals a NaN key. Text keys compare case-sensitively unless the dictionary was made
// case-blind. Entries keep the order in which their keys were first stored.
//
// Thread safety: every operation takes the dictionary's own mutex for its duration only;
// Entries() hands out a copy, so a walk over a dictionary never holds its lock.
class Dictionary final {
public:
    using Entry = QPair<QVariant, QVariant>;

    explicit Dictionary(Qt::CaseSensitivity keyCase = Qt::CaseSensitive);

    static std::shared_ptr<Dictionary> Create(Qt::CaseSensitivity keyCase = Qt::CaseSensitive);

    qsizetype Count() const;
    bool HasKey(const QVariant& key) const;
    // The value under `key`; `fallback` when absent.
    QVariant Value(const QVariant& key, const QVariant& fallback = {}) const;
    // Stores `value` under `key`, replacing an earlier value in its place.
    void SetValue(const QVariant& key, const QVariant& value);
    // Removes the key; an absent key is no error.
    void Remove(const QVariant& key);
    void Clear();
    // A copy of the entries, in key order.
    QList<Entry> Entries() const;
    QVariant KeyAt(qsizetype index) const;
    Qt::CaseSensitivity KeyCase() const { return mKeyCase; }

private:
    qsizetype IndexOf(const QVariant& key) const;  // caller holds mMutex

    const Qt::CaseSensitivity mKeyCase;
    mutable std::mutex mMutex;
    QList<Entry> mEntries;
};

using DictionaryPtr = std::shared_ptr<Dictionary>;

// True when the variant holds a dictionary (DictionaryPtr, possibly null).
bool IsDictionary(const QVariant& value);
// The dictionary a variant holds, or null.
DictionaryPtr ToDictionary(const QVariant& value);
QVariant FromDictionary(const DictionaryPtr& dictionary);

}  // namespace lumo::preferences

Q_DECLARE_METATYPE(lumo::preferences::DictionaryPtr)
