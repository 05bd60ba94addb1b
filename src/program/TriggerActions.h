#pragma once

namespace lumo::program {

// Connects the trigger engine's firings to the actions that send e-mail and text messages and
// switch relays: each action of a firing is performed on the main thread, in firing order.
void InstallTriggerActions();

}  // namespace lumo::program
