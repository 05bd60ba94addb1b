#pragma once

#include "core/util/OwnFileNames.h"

#include <QString>

namespace lumo::maintenance::OwnFileNames {

// The names of our temporary files beside the user's (core::OwnFileNames), for the database
// files among them, beside which the engine may keep a journal.

using core::OwnFileNames::Beside;
// True when the file name (not a path) is of our form with `suffix`, or is the journal
// ("-journal") that the engine keeps beside such a file.
bool IsOurs(const QString& fileName, const QString& suffix);

} // namespace lumo::maintenance::OwnFileNames
