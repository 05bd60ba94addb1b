#pragma once

#include <QString>

namespace lumo::app {

// The update information file as published on the update server: up to eight lines, one value
// each, in a fixed order (latest version, release notes, then the download addresses: macOS,
// Windows and Linux 64-bit, then the same 32-bit). Lines may end in LF, CR LF or CR; values are
// taken as they stand (no trimming); lines after the eighth are ignored.
class UpdateInformation final {
public:
    UpdateInformation() = default;
    explicit UpdateInformation(const QString& text);

    QString Description;
    QString LatestVersion;

    // The release notes as shown: each "/n" of the one-line Description a line break.
    QString DescriptionText() const;

    // The macOS archive of the 64-bit build when `is64`, else of the 32-bit build.
    QString DownloadUrl(bool is64) const { return is64 ? Mac64Url : Mac32Url; }

private:
    QString Lin32Url;
    QString Lin64Url;
    QString Mac32Url;
    QString Mac64Url;
    QString Win32Url;
    QString Win64Url;
};

}  // namespace lumo::app
