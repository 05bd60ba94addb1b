#pragma once

#include <QtGlobal>

namespace lumo::events {

// A record that belongs to one data trigger: its rules and its actions.
class DataTriggerChild {
public:
    virtual ~DataTriggerChild() = default;
    // The row Id of the owning trigger in table "DataTriggers".
    virtual qint64 TriggerID() const = 0;
    virtual void SetTriggerID(qint64 id) = 0;
};

}  // namespace lumo::events
