#pragma once

#include "meters/Meter.h"  // declares the meter's variant type

#include <QMetaType>

#include <memory>

namespace lumo::meters {
class NimboMeter;
}

// A found cloud meter carried as a row tag of the Setup panel's number box.
Q_DECLARE_METATYPE(std::shared_ptr<lumo::meters::NimboMeter>)
