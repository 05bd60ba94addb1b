#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace lumo::test {

// Receives the addresses the program asks the web browser to open (QDesktopServices' handler of
// a scheme), so that a test sees them and no browser starts.
class LinkCatcher final : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void Open(const QUrl& url) { opened << url.toString(); }
};

}  // namespace lumo::test
