#pragma once

#include <QMetaType>

#include <memory>

namespace lumo::meters {
class Meter;
class NimboMeter;
}

// A meter carried in a notification's data list ("Notification_Meter_Added",
// "Notification_Meter_Edited").
Q_DECLARE_METATYPE(std::shared_ptr<lumo::meters::Meter>)
Q_DECLARE_METATYPE(std::shared_ptr<lumo::meters::NimboMeter>)
