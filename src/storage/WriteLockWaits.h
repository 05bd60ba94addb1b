// The lock waits of the program's connections (platform/WriteLockWaits.h), by the names that the
// database's own code uses.
#pragma once

#include "platform/WriteLockWaits.h"

namespace lumo::storage {

using platform::BusyWait;
using platform::InstallJournalWriteBack;
using platform::JournalTakeOver;
using platform::kJournalWriteBackPages;
using platform::LetWaitersTry;
using platform::WaitingTries;
using platform::WriteLockReleased;

} // namespace lumo::storage
