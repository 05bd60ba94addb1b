#pragma once

#include <QApplication>

namespace lumo::app {

// The program's QApplication: no failure of an event handler crosses the event loop; each goes to
// the application object's crash handling. Also installs a terminate handler that reports a
// failure escaping elsewhere before the process ends.
class ShellApplication final : public QApplication {
    Q_OBJECT
public:
    ShellApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace lumo::app
