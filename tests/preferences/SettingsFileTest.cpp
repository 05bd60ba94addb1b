/*
 * Checks the size limit that the XML preferences and the user defaults share. For each store it
 * writes a well-formed file of exactly the limit and then one a byte larger, reads it through a
 * newly made store and looks at both the value and the problems reported. Both files are sound in
 * form, so the size alone decides whether they are read. Each round cleans up after itself, so
 * that the next starts without files or a reporter.
 */
#include "preferences/SettingsFile.h"

#include "preferences/PreferenceProblems.h"
#include "preferences/UserDefaults.h"
#include "preferences/XMLPreferences.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

using namespace lumo::preferences;

namespace {

// A sound settings file of each store, padded with a text value to exactly `size` bytes.
QByteArray SoundFileOf(const QByteArray& before, const QByteArray& after, qint64 size)
{
    // The padding takes what the two ends leave of the size, which must be at least their joint
    // length. Each 'x' is one byte and one character, so the text read back is as long as the
    // padding.
    return before + QByteArray(qsizetype(size) - before.size() - after.size(), 'x') + after;
}

// A settings file of exactly the largest size is read as any other; one byte more is refused,
// reported and kept aside, in both stores.
TEST(SettingsFileTest, AFileOfTheLargestSizeIsReadAndOneByteMoreIsNot)
{
    // XMLPreferences is given just a file name and looks in the user's configuration folder, so
    // the test has to write there; the user defaults take a full path.
    const QString prefsPath =
        QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)).filePath("Vantrel Lumo.prefs");
    QTemporaryDir folder;
    const QString defaultsPath = folder.filePath(QStringLiteral("defaults.json"));
    const struct Store {
        const char* name;
        QString path;
        QByteArray before, after;
        // Reads the file as the store does: the length of value "big", -1 when it is not there.
        std::function<qsizetype()> read;
    } stores[] = {
        {"the XML preferences", prefsPath, "<xmldict version=\"1.1\"><key>big</key><string>", "</string></xmldict>",
         [] {
             const XMLPreferences prefs(QStringLiteral("Vantrel Lumo.prefs"));
             return prefs.HasKey(QStringLiteral("big")) ? prefs.Value(QStringLiteral("big")).toString().size() : -1;
         }},
        {"the user defaults", defaultsPath,
         "{\"format\": \"Vantrel Lumo user defaults\", \"version\": 1, \"values\": {\"big\": {\"text\": \"", "\"}}}",
         [&defaultsPath] {
             const UserDefaults defaults(defaultsPath);
             const auto value = defaults.Object(QStringLiteral("big"));
             return value ? value->toString().size() : -1;
         }},
    };
    for (const Store& store : stores) {
        for (const qint64 size : {kLargestSettingsFile, kLargestSettingsFile + 1}) {
            SCOPED_TRACE(std::string(store.name) + ", " + std::to_string(size) + " bytes");
            QStringList reports;
            // Installed before the read, since the problem is reported while the store loads its
            // file.
            PreferenceProblems::InstallReporter(
                [&reports](const QString& file, const QString& problem) { reports << file + ": " + problem; });
            // The configuration folder may not exist yet, and opening a file for writing does not
            // create it.
            QDir().mkpath(QFileInfo(store.path).absolutePath());
            QFile file(store.path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            ASSERT_EQ(file.write(SoundFileOf(store.before, store.after, size)), size);
            // Closing writes out what is still buffered, so that the store finds the full size.
            file.close();
            const qsizetype padding = qsizetype(size) - store.before.size() - store.after.size();
            if (size <= kLargestSettingsFile) {
                EXPECT_EQ(store.read(), padding);
                EXPECT_EQ(reports, QStringList());
                EXPECT_TRUE(QFile::exists(store.path));
            } else {
                EXPECT_EQ(store.read(), -1);
                ASSERT_EQ(reports.size(), 1);
                EXPECT_TRUE(reports.front().contains(QStringLiteral("larger than 8 MB"))) << reports.front().toStdString();
            }
            PreferenceProblems::InstallReporter({});
            // The pattern takes the settings file and whatever was kept aside under a name that
            // begins with its own, so no leftover reaches the next round.
            for (const QString& left : QDir(QFileInfo(store.path).absolutePath())
                                           .entryList({QFileInfo(store.path).fileName() + "*"}, QDir::Files))
                QFile::remove(QFileInfo(store.path).absolutePath() + "/" + left);
        }
    }
}

}  // namespace
