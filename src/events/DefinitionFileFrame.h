#pragma once

#include "core/util/XmlHelpers.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

struct _xmlNode;

namespace lumo::events::DefinitionFileFrame {

// The frame every definition file (trigger, report) shares: a "root" element with the file's
// "type", the export date and the program's version, then the definition's own elements, which
// `fill` adds. The file's whole text, which the pages save where the user chose (app::SaveFileBesideWindow).
QByteArray Contents(const QString& type, const QString& displayVersion,
                    const std::function<void(_xmlNode*)>& fill);

// The root of `text` when it is readable XML whose "type" is `type` (letter case ignored when
// `anyCase`), else null. The parsed document is kept in `document`. Read without entity
// expansion, DTD loading or network access.
const _xmlNode* Root(const QByteArray& text, const QString& type, bool anyCase,
                     std::optional<core::XmlDocument>& document);

// The whole file, or none with `error` set to the text the importers show.
std::optional<QByteArray> ReadFile(const QString& path, QString& error);

// The result of reading a definition file: the new definition (row Id 0, not stored) or the text
// of the problem, as the importers show it.
template <class Definition>
struct ImportResult {
    std::shared_ptr<Definition> definition;
    QString error;
};

// Reads the file and hands its text to the definition's own reader; the file's problem otherwise.
template <class Definition>
ImportResult<Definition> Read(const QString& path, qint64 meterCount,
                              ImportResult<Definition> (*readText)(const QByteArray& text, qint64 meterCount))
{
    QString error;
    const std::optional<QByteArray> text = ReadFile(path, error);
    return text ? readText(*text, meterCount) : ImportResult<Definition>{nullptr, error};
}

}  // namespace lumo::events::DefinitionFileFrame
