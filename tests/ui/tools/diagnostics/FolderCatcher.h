#pragma once

#include <QObject>
#include <QStringList>
#include <QUrl>

namespace lumo::test {

// Receives the folders the program asks the file browser to open (QDesktopServices' handler of
// "file" addresses), so that a test sees them and no browser starts.
class FolderCatcher final : public QObject {
    Q_OBJECT
public:
    QStringList opened;
public slots:
    void Open(const QUrl& url) { opened << url.toLocalFile(); }
};

}  // namespace lumo::test
