#pragma once

#include "app/shell/ShellSettings.h"

#include <QStandardPaths>

namespace lumo::test {

// Gives the test a settings store of its own in the test's temporary configuration folder.
inline void UseFreshShellSettings()
{
    app::InstallSettings(std::make_shared<app::IniShellSettings>(
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/shell-test.ini")));
}

}  // namespace lumo::test
