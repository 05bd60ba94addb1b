#pragma once

namespace lumo::storage::BackupState {

// True while a copy of the database is being written by a backup; reports do not run meanwhile.
// Any thread.
bool BackingUp();

// Marks a backup as running for its lifetime (backups may overlap: each one counts).
class Running final {
public:
    Running();
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

}  // namespace lumo::storage::BackupState
