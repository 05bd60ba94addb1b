#pragma once

#include "preferences/AppPreferences.h"
#include "preferences/ApplicationPreferences.h"

namespace lumo::test {

// Gives the test a native preference store of its own, over the standard file of the test's
// temporary configuration folder.
inline void UseFreshShellSettings()
{
    preferences::InstallApplicationPreferences(std::make_shared<preferences::ApplicationPreferences>());
}

}  // namespace lumo::test
