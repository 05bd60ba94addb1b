// libFuzzer target for the settings files the program reads at start: the XML preferences (both
// the property-list and the dictionary form, read back into a dictionary and written out again)
// and the user-defaults JSON file. The first input byte picks the reader; the rest is the file.
#include "FuzzSupport.h"
#include "preferences/Dictionary.h"
#include "preferences/UserDefaults.h"
#include "preferences/XMLDictionary1.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace lumo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    fuzz::EnsureApplication();
    const QByteArray text(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    if (data[0] % 2 == 0) {
        const auto dictionary = preferences::Dictionary::Create();
        if (preferences::XMLDictionary1::LoadXML(dictionary, QString::fromUtf8(text))) {
            (void)preferences::XMLDictionary1::ExportXMLString(dictionary, true, false);
            (void)preferences::XMLDictionary1::ExportXMLString(dictionary, false, true);
        }
        (void)preferences::XMLDictionary1::ParseDocument(text);
        return 0;
    }
    static QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/defaults.json");
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(text);
    }
    preferences::UserDefaults defaults(path);
    for (const char* key : {"", "a", "LastVersion", "Meters", "0"}) {
        if (const auto value = defaults.Object(QString::fromLatin1(key)))
            (void)preferences::UserDefaults::CanStore(*value);
    }
    // Nothing is written back over a file that was read (no change is pending).
    defaults.Synchronize();
    // A damaged file is kept aside under a free name: clear the folder, so that every input
    // starts from an empty one and the search for a free name stays short.
    for (const QString& name : QDir(folder.path()).entryList(QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(name));
    return 0;
}
