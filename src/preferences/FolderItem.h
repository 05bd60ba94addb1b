#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

namespace lumo::preferences {

// A file or folder as the preference stores keep it. Its persistent reference, the record from
// which the same item is found again, is its absolute, clean path in UTF-8; it names no base
// folder. A reference resolves only to an item that exists.
class FolderItem final {
public:
    FolderItem() = default;
    // `path` is made absolute and clean.
    explicit FolderItem(const QString& path);

    QString Path() const { return mPath; }
    bool IsValid() const { return !mPath.isEmpty(); }
    bool Exists() const;
    bool IsFolder() const;

    QByteArray PersistentReference() const { return mPath.toUtf8(); }
    // The item the reference names, or nothing when the reference is not an absolute path or
    // names nothing that exists.
    static std::optional<FolderItem> Resolve(const QByteArray& reference);
    // The item the reference names, whether or not it exists now (a folder on a disk that is not
    // mounted, say); nothing when the reference is not an absolute path. For stores that must
    // keep what they read.
    static std::optional<FolderItem> FromReference(const QByteArray& reference);

    bool operator==(const FolderItem& other) const { return mPath == other.mPath; }

private:
    QString mPath;
};

bool IsFolderItem(const QVariant& value);
// The folder item a variant holds, or nothing.
std::optional<FolderItem> ToFolderItem(const QVariant& value);

}  // namespace lumo::preferences

Q_DECLARE_METATYPE(lumo::preferences::FolderItem)
