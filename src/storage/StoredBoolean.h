#pragma once

#include <QVariant>

namespace lumo::storage {

// A Boolean column or variable as the database holds it: 1/0 (any non-zero number is true), or,
// in databases written by earlier versions, the texts "TRUE"/"FALSE" and "True"/"False" (any
// letter case) or "1"/"0". NULL, an empty text and any other text read false.
bool StoredBoolean(const QVariant& value);

} // namespace lumo::storage
