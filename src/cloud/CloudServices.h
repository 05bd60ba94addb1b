#pragma once

namespace lumo::cloud {

// The cloud client's part of the running program, made once by the program at start-up: the
// conversion of cloud replies into readings (the read protocol's JSON processor), the cloud data
// monitor as the protocols' monitor and behind Help > "Nimbo Data Monitor", and a WattVision
// uploader in every meter made from then on. The destructor removes them again. Main thread.
class CloudServices final {
public:
    CloudServices();
    ~CloudServices();
    CloudServices(const CloudServices&) = delete;
    CloudServices& operator=(const CloudServices&) = delete;

    // The gateway host and CA bundle settings into the HTTP client and the read encoders; once the
    // preferences are open.
    static void ApplySettings();
};

}  // namespace lumo::cloud
