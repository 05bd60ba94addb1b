/*
 * Builds and reads the shared outer layer of definition files, leaving the definition's own
 * elements to the caller. Writing puts the type, date and version ahead of those elements; reading
 * hands back the root only once the type has matched, so a reader never starts on another kind of
 * definition.
 */
#include "events/DefinitionFileFrame.h"

#include "core/util/RuntimeException.h"
#include "core/util/StringExtensions.h"

#include <QDateTime>
#include <QFile>

namespace lumo::events::DefinitionFileFrame {

using core::XMLExtensions::AppendElement;
using core::XMLExtensions::FindChild;
using core::XMLExtensions::TextValue;

QByteArray Contents(const QString& type, const QString& displayVersion,
                    const std::function<void(_xmlNode*)>& fill)
{
    core::XmlDocument document;
    _xmlNode* root = document.SetRoot(QStringLiteral("root"));
    AppendElement(root, QStringLiteral("type"), type);
    AppendElement(root, QStringLiteral("date"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    AppendElement(root, QStringLiteral("version"), displayVersion);
    // The callback appends to the same root, so its elements follow the three above.
    fill(root);
    return core::XMLDocumentExtensions::ToPrettyString(&document).toUtf8();
}

const _xmlNode* Root(const QByteArray& text, const QString& type, bool anyCase,
                     std::optional<core::XmlDocument>& document)
{
    try {
        // Parse runs before emplace, so on unreadable text `document` keeps what it held before.
        document.emplace(core::XmlDocument::Parse(text));
    } catch (const core::RuntimeException&) {
        return nullptr;
    }
    const _xmlNode* root = document->Root();
    const _xmlNode* typeNode = root ? FindChild(root, QStringLiteral("type")) : nullptr;
    if (!typeNode)
        return nullptr;
    const QString found = TextValue(typeNode, QString());
    const bool matches = anyCase ? core::StringExtensions::StringEquals(found, type) : found == type;
    // The returned node belongs to `document`, which must outlive its use; after a type mismatch
    // `document` stays filled although null is returned.
    return matches ? root : nullptr;
}

std::optional<QByteArray> ReadFile(const QString& path, QString& error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("The file could not be read: ") + file.errorString();
        return std::nullopt;
    }
    return file.readAll();
}

}  // namespace lumo::events::DefinitionFileFrame
