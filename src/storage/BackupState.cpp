/*
 * Counts running backups in one atomic, so overlapping ones stay marked until the last ends.
 */
#include "storage/BackupState.h"

#include <atomic>

namespace lumo::storage::BackupState {

namespace {
std::atomic<int> gRunning{0};
}

bool BackingUp()
{
    return gRunning.load() > 0;
}

Running::Running()
{
    ++gRunning;
}

Running::~Running()
{
    --gRunning;
}

}  // namespace lumo::storage::BackupState
