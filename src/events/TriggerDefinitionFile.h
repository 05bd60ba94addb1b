#pragma once

#include "events/DefinitionFileFrame.h"

#include <QString>

#include <memory>

namespace lumo::events {

class DataTrigger;

// Trigger definition files: one data trigger with its rules and actions as a small XML document
// (root element, "type" "DataTrigger", the export date and the program's version, then the
// trigger's elements). Numbers are written and read in the C locale. Files are read without
// entity expansion, DTD loading or network access. Main thread (a user command).
namespace TriggerDefinitionFile {

// The proposed file name: the trigger's name followed by ".trigger.xml", made safe as a file name.
QString ProposedName(const DataTrigger& trigger);
// The file's whole text.
QByteArray Contents(const DataTrigger& trigger, const QString& displayVersion);

// The result of reading a file: the new trigger (row Id 0, not stored) or the error text.
using ImportResult = DefinitionFileFrame::ImportResult<DataTrigger>;
// Reads a file into a new trigger. Errors: "Not a Lumo data trigger file!" (no or another type,
// or no readable XML), "Parameter missing from data trigger file!", "Must have at least one meter
// defined!" (`meterCount` below 1). An imported trigger stays enabled only when it is complete
// (ReadyToSave), its schedule is readable and its settings are known values; otherwise it is
// imported disabled, for the user to finish in the editor.
ImportResult Read(const QString& path, qint64 meterCount);
ImportResult ReadText(const QByteArray& text, qint64 meterCount);

}  // namespace TriggerDefinitionFile

}  // namespace lumo::events
