/*
 * Keeps the help texts in one process-wide store, filled on first use from the shipped resource or
 * the editable desktop copy, whichever is dated later. LoadData() or Replace() has to run before
 * Data() gives anything; loading parses both copies with ParseFile(), compares their
 * DocumentDate() and turns the winner into a HelpData. Edits then go into the shared items, which
 * mark themselves as changed, and Save() writes the whole store under the current time. The
 * globals behind this have no lock, so calls must stay on one thread.
 */
#include "app/help/HelpData.h"

#include "app/help/RevisionNote.h"
#include "app/shell/App.h"
#include "app/shell/FileSave.h"
#include "app/updater/Logger.h"
#include "core/util/XmlHelpers.h"
#include "platform/DialogService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <libxml/tree.h>

#include <set>

// Q_INIT_RESOURCE must be called outside any namespace.
static void InitHelpResources()
{
    Q_INIT_RESOURCE(HelpResources);
}

namespace lumo::app::help {

namespace {
const QString kDateFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");
const QString kFileName = QStringLiteral("InfoButton Data.xml");

std::optional<HelpData> gStore;
// Unset until the first read. An empty array means the resource gave no text, and it is not read
// again before Reset().
std::optional<QByteArray> gResourceText;
// Shared by parse failures and open failures, so a path gets one log line whichever comes first.
std::set<QString> gReportedFiles;

const QByteArray& ResourceText()
{
    if (!gResourceText) {
        QFile file(Build().resourceFile);
        gResourceText = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    return *gResourceText;
}
}  // namespace

bool HelpBuild::IsBeta() const
{
    return App::IsBeta(version);
}

HelpBuild& Build()
{
    // The static runs the registration once, before a caller can get a ":/" path from Build() and
    // open it.
    static const bool resources = (InitHelpResources(), true);
    Q_UNUSED(resources);
    // Made at the first call and then shared: a change through the returned reference holds for
    // all later callers.
    static HelpBuild build{App::kStageCode,
                           App::kShortVersion,
                           QStringLiteral(":/help/InfoButton Data.xml"),
                           QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) +
                               QStringLiteral("/Lumo InfoButton Data"),
                           QStringLiteral(":/help/Revision Notes.json"),
                           RevisionNotesFile::BesideTheBundle()};
    return build;
}

void HelpData::SetDate(const QString& date)
{
    mItems.erase(QStringLiteral("date"));
    mDate = date;
}

// The key is taken from the ID at this moment, so changing an item's ID later does not move it in
// the map. An item with the same key is replaced. `item` must not be null.
void HelpData::Put(const HelpItemRef& item)
{
    const QString key = Key(item->ID());
    if (key == QLatin1String("date"))
        mDate.reset();
    mItems[key] = item;
}

HelpItemRef HelpData::Lookup(const QString& id) const
{
    const auto found = mItems.find(Key(id));
    return found == mItems.end() ? nullptr : found->second;
}

// For "date" this can be true while Lookup() returns null, because a date set by SetDate() is text
// and not an item.
bool HelpData::Has(const QString& id) const
{
    return mItems.count(Key(id)) > 0 || (Key(id) == QLatin1String("date") && mDate);
}

// The order is that of the lower-case keys compared as text, so "info_relay_10" comes before
// "info_relay_2".
std::vector<HelpItemRef> HelpData::Items() const
{
    std::vector<HelpItemRef> items;
    for (const auto& [key, item] : mItems)
        if (key != QLatin1String("date"))
            items.push_back(item);
    return items;
}

bool HelpData::AnyChanged() const
{
    for (const HelpItemRef& item : Items())
        if (item->WasChanged())
            return true;
    return false;
}

// Elements other than date and info are skipped, and a document without a root gives an empty
// store. When two info elements have the same ID, the later one stays.
HelpData HelpData::FromDocument(const core::XmlDocument& document)
{
    HelpData data;
    const _xmlNode* root = document.Root();
    for (const _xmlNode* child = root ? root->children : nullptr; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        const QString name = core::XMLExtensions::Name(child).toLower();
        if (name == QLatin1String("date"))
            data.SetDate(core::XMLExtensions::TextValue(child, {}));
        else if (name == QLatin1String("info"))
            data.Put(std::make_shared<InfoButtonParameters>(InfoButtonParameters::FromElement(child)));
    }
    return data;
}

std::optional<QDateTime> HelpData::DocumentDate(const core::XmlDocument& document)
{
    const _xmlNode* date = core::XMLExtensions::FindChild(document.Root(), QStringLiteral("date"));
    if (!date)
        return std::nullopt;
    QDateTime when = QDateTime::fromString(core::XMLExtensions::TextValue(date, {}).trimmed(), kDateFormat);
    if (!when.isValid())
        return std::nullopt;
    return when;
}

// Unchanged items are written too, since the result stands for the whole store. The date the store
// was loaded with is not carried over.
core::XmlDocument HelpData::ToDocument(const QDateTime& now) const
{
    core::XmlDocument document;
    _xmlNode* root = document.SetRoot(QStringLiteral("root"));
    core::XMLExtensions::AppendElement(root, QStringLiteral("date"), now.toString(kDateFormat));
    for (const HelpItemRef& item : Items())
        item->Save(core::XMLExtensions::AppendElement(root, QStringLiteral("info")));
    return document;
}

namespace HelpStore {

std::optional<core::XmlDocument> ParseFile(const QByteArray& text, const QString& where)
{
    try {
        core::XmlDocument document = core::XmlDocument::Parse(text);
        // Throwing here sends these two refusals through the same catch as a parser error, so they
        // are logged and answered alike.
        if (document.Get()->intSubset || document.Get()->extSubset)
            throw std::runtime_error("declares a document type");
        if (!document.Root())
            throw std::runtime_error("has no root element");
        return document;
    } catch (const std::exception& failure) {
        if (gReportedFiles.insert(where).second)
            Logger::Log(QStringLiteral("Help data %1 ignored: %2").arg(where, QString::fromUtf8(failure.what())));
        return std::nullopt;
    }
}

void LoadData(const QString& id)
{
    if (id.isEmpty())
        return;
    // The files are read only while there is no store; later calls go straight to the check for
    // `id`.
    if (!gStore) {
        std::optional<core::XmlDocument> resource;
        std::optional<QDateTime> resourceDate;
        if (!ResourceText().isEmpty()) {
            resource = ParseFile(ResourceText(), Build().resourceFile);
            if (resource)
                resourceDate = HelpData::DocumentDate(*resource);
        }
        std::optional<core::XmlDocument> editable;
        std::optional<QDateTime> editableDate;
        const QString file = ExternalXMLFile();
        // A missing file has size 0, so a missing or empty editable copy is passed over without a
        // log line.
        if (!file.isEmpty() && QFileInfo(file).size() > 0) {
            QFile in(file);
            if (in.open(QIODevice::ReadOnly))
                editable = ParseFile(in.readAll(), file);
            else if (gReportedFiles.insert(file).second)
                Logger::Log(QStringLiteral("Help data %1 ignored: %2").arg(file, in.errorString()));
            if (editable)
                editableDate = HelpData::DocumentDate(*editable);
        }
        // The resource wins only when strictly newer; with equal dates the editable copy is taken.
        // A copy without a readable date is never used, even when it is the only one.
        if (resourceDate && editableDate)
            gStore = HelpData::FromDocument(*resourceDate > *editableDate ? *resource : *editable);
        else if (resourceDate)
            gStore = HelpData::FromDocument(*resource);
        else if (editableDate)
            gStore = HelpData::FromDocument(*editable);
        else
            gStore = HelpData();
    }
    // The placeholder item starts unmarked, so merely asking for an unknown ID does not make
    // DataChanged() true.
    if (!gStore->Has(id))
        gStore->Put(std::make_shared<InfoButtonParameters>(id));
}

// The pointer leads into the store itself and must not be kept across Reset().
HelpData* Data()
{
    return gStore ? &*gStore : nullptr;
}

// The new store counts as loaded, so LoadData() will not read the files after this.
void Replace(HelpData data)
{
    gStore = std::move(data);
}

QString ExternalXMLFile()
{
    if (Build().IsFinal())
        return {};
    const QString folder = Build().editableFolder;
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + kFileName;
}

bool DataChanged()
{
    return gStore && gStore->AnyChanged();
}

core::WorkHandle Save()
{
    if (!DataChanged())
        return {};
    const QString file = ExternalXMLFile();
    if (file.isEmpty())
        return {};
    // The store is turned into text before the write is handed over, so later edits do not reach
    // this write. The current time as its date lets the saved copy win over an older resource at
    // the next load.
    const core::XmlDocument document = gStore->ToDocument(QDateTime::currentDateTime());
    platform::MessageRequest failure;
    failure.message = QStringLiteral("The help texts could not be saved.");
    failure.icon = platform::DialogIcon::Caution;
    return SaveFileBesideWindow(file, core::XMLDocumentExtensions::ToPrettyString(&document).toUtf8(),
                                failure);
}

void Reset()
{
    gStore.reset();
    gResourceText.reset();
    gReportedFiles.clear();
}

}  // namespace HelpStore

}  // namespace lumo::app::help
