#pragma once

#include <QString>

#include <functional>

namespace lumo::storage {

// What an upgrade of the application database needs from the layers above storage. Every
// member may be left empty.
struct MigrationEnvironment {
    // The user's own e-mail address (the "ContactAddress" preference): the recipient of a
    // converted trigger e-mail that names none. Called on the upgrading thread.
    std::function<QString()> contactAddress;
    // Progress of the upgrade: `done` of `total` passes, and the version the next pass brings
    // the database to. Called on the upgrading thread before each pass and once at the end
    // (done == total).
    std::function<void(int done, int total, const QString& version)> progress;
};

}  // namespace lumo::storage
