#pragma once

namespace lumo::protocol {

// What a TimeoutTimer calls when it fires.
class ITimeoutable {
public:
    virtual ~ITimeoutable() = default;
    virtual void iTimeoutable_Timeout() = 0;
};

}  // namespace lumo::protocol
