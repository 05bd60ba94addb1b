/*
 * Turns paths and stored references into absolute, clean paths; the disk is asked only whether an
 * item exists or is a folder.
 */
#include "preferences/FolderItem.h"

#include <QDir>
#include <QFileInfo>

namespace lumo::preferences {

// An empty path stays empty, so IsValid answers false for it. "/a/../b" becomes "/b".
FolderItem::FolderItem(const QString& path)
    : mPath(path.isEmpty() ? QString() : QDir::cleanPath(QFileInfo(path).absoluteFilePath()))
{
}

bool FolderItem::Exists() const
{
    return IsValid() && QFileInfo::exists(mPath);
}

bool FolderItem::IsFolder() const
{
    return IsValid() && QFileInfo(mPath).isDir();
}

std::optional<FolderItem> FolderItem::FromReference(const QByteArray& reference)
{
    const QString path = QString::fromUtf8(reference);
    // A null character is refused, since a file name cannot contain one.
    if (path.isEmpty() || path.contains(QChar(0)) || !QDir::isAbsolutePath(path))
        return std::nullopt;
    return FolderItem(path);
}

std::optional<FolderItem> FolderItem::Resolve(const QByteArray& reference)
{
    // Existence is checked last, on the cleaned path.
    auto item = FromReference(reference);
    if (item && !item->Exists())
        return std::nullopt;
    return item;
}

bool IsFolderItem(const QVariant& value)
{
    return value.metaType() == QMetaType::fromType<FolderItem>();
}

std::optional<FolderItem> ToFolderItem(const QVariant& value)
{
    if (!IsFolderItem(value))
        return std::nullopt;
    return value.value<FolderItem>();
}

}  // namespace lumo::preferences
