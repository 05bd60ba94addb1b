#pragma once

#include "app/help/HelpItem.h"
#include "core/tasks/WorkCarrier.h"

#include <QDateTime>
#include <QString>

#include <map>
#include <memory>
#include <optional>

namespace lumo::core {
class XmlDocument;
}

namespace lumo::app::help {

using HelpItemRef = std::shared_ptr<InfoButtonParameters>;

// What steers the help data: the build stage (3 final), the version text (pre-release when
// App::IsBeta), where the two copies of "InfoButton Data.xml" lie. Tests change it.
struct HelpBuild {
    int stageCode;
    QString version;
    QString resourceFile;    // the shipped copy
    QString editableFolder;  // the desktop folder of the editable copy
    QString revisionNotes;       // the release notes read by the release-notes window
    QString savedRevisionNotes;  // where the release-notes editor's notes are written
    bool IsFinal() const { return stageCode == 3; }
    bool IsBeta() const;
};
HelpBuild& Build();

// The help store: items keyed by ID, letter case ignored, plus the "date" entry of the copy it was
// loaded from. An item whose ID is "date" shares that key (the later one wins) and is never walked.
class HelpData final {
public:
    void SetDate(const QString& date);
    void Put(const HelpItemRef& item);
    HelpItemRef Lookup(const QString& id) const;
    bool Has(const QString& id) const;
    std::optional<QString> Date() const { return mDate; }
    // The items in the store's own order, without the "date" entry.
    std::vector<HelpItemRef> Items() const;
    bool AnyChanged() const;

    // Builds a store from a help-data document (its first node is the root).
    static HelpData FromDocument(const core::XmlDocument& document);
    // The document's date element read as local time, or nothing (no element, or not in the
    // YYYY-MM-DD HH:MM:SS form).
    static std::optional<QDateTime> DocumentDate(const core::XmlDocument& document);
    // The store as a help-data document dated `now`.
    core::XmlDocument ToDocument(const QDateTime& now) const;

private:
    static QString Key(const QString& id) { return id.toLower(); }
    std::optional<QString> mDate;
    std::map<QString, HelpItemRef> mItems;
};

// The shared store of every info button.
namespace HelpStore {
// A help-data file's text as a document, or nothing when it is not well-formed XML, declares a
// document type (entities are never expanded) or has no root. Each bad file (`where`) is logged
// once per run.
std::optional<core::XmlDocument> ParseFile(const QByteArray& text, const QString& where);
// Loads the store once (the newer dated copy; none: empty) and gives `id` an item. Empty id: nothing.
void LoadData(const QString& id);
HelpData* Data();  // null until loaded
void Replace(HelpData data);
// The editable copy (its folder is created), or empty in a final build.
QString ExternalXMLFile();
bool DataChanged();
// Writes the store to the editable copy, beside the window, when an item is marked and the build
// is not final: the copy is replaced only once the new one is whole, and a failure is told to the
// user once the write has ended. The write's work, or none when there is nothing to write.
core::WorkHandle Save();
// Forgets the store and the resource text (tests).
void Reset();
}  // namespace HelpStore

}  // namespace lumo::app::help
