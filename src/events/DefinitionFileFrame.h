#pragma once

#include "core/util/XmlHelpers.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

struct _xmlNode;

namespace lumo::events::DefinitionFileFrame {

// The frame every definition file (trigger, report) shares: a "root" element with the file's
// "type", the export date and the program's version, then the definition's own elements, which
// `fill` adds. Writes the file, replacing one that exists; throws core::IOException when it cannot.
void Write(const QString& path, const QString& type, const QString& displayVersion,
           const std::function<void(_xmlNode*)>& fill);

// The root of `text` when it is readable XML whose "type" is `type` (letter case ignored when
// `anyCase`), else null. The parsed document is kept in `document`. Read without entity
// expansion, DTD loading or network access.
const _xmlNode* Root(const QByteArray& text, const QString& type, bool anyCase,
                     std::optional<core::XmlDocument>& document);

// The whole file, or none with `error` set to the text the importers show.
std::optional<QByteArray> ReadFile(const QString& path, QString& error);

}  // namespace lumo::events::DefinitionFileFrame
