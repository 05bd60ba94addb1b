// A report definition: its defaults, copy, completeness, schedule test and action parameters.
#include "events/reports/MeterReport.h"

#include "core/util/Clock.h"
#include "core/util/StringExtensions.h"
#include "events/Cron.h"
#include "events/actions/ActionHooks.h"
#include "events/email/SmtpTransfer.h"
#include "meters/Meter.h"
#include "readings/MeterLookup.h"
#include "readings/PinSubstitutions.h"

#include <QRegularExpression>

namespace lumo::events {

using Json = nlohmann::ordered_json;

namespace {

const QString kComputerDate = QStringLiteral("Computer Date");
// The line ending of e-mail bodies on this platform.
const QString kLineEnding = QStringLiteral("\n");
// The maker's web site, the last line of the default e-mail body.
const QString kMakerWebSite = QStringLiteral("https://www.vantrel.com");

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

// A member read as text the way the JSON layer converts values: strings as they are, other
// scalars in their JSON form, null and containers as empty text.
QString MemberText(const Json& object, const char* name)
{
    const auto found = object.find(name);
    if (found == object.end() || found->is_null())
        return {};
    if (found->is_string())
        return QString::fromStdString(found->get<std::string>());
    if (found->is_structured())
        return {};
    return QString::fromStdString(found->dump());
}

// A member read as a Boolean: JSON booleans, numbers other than 0 and the text "true".
bool MemberFlag(const Json& object, const char* name, bool missing)
{
    const auto found = object.find(name);
    if (found == object.end())
        return missing;
    if (found->is_boolean())
        return found->get<bool>();
    if (found->is_number())
        return found->get<double>() != 0;
    if (found->is_string())
        return core::StringExtensions::StringEquals(QString::fromStdString(found->get<std::string>()),
                                                    QStringLiteral("true"));
    return false;
}

QString WithLineEndings(QString text, const QString& ending)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (ending != QLatin1String("\n"))
        text.replace(QLatin1Char('\n'), ending);
    return text;
}

QDateTime TodayAtMidnight()
{
    return QDateTime(QDate::currentDate(), QTime(0, 0), Qt::LocalTime);
}

}  // namespace

MeterReport::MeterReport()
{
    ConstructProperties();
}

MeterReport::~MeterReport() = default;

void MeterReport::ConstructProperties()
{
    {
        std::lock_guard lock(mParamsMutex);
        mActionParams = Json::object();
    }
    const QDateTime today = TodayAtMidnight();
    SinceDate = today;
    BetweenFromDate = today;
    BetweenToDate = today;
    ColumnNames.append(kComputerDate);
    ColumnSummaryTypes.append(1);
    SetDestinationAddress(ActionHooks::ContactAddress());
}

// ---- action and parameters ----

MeterReport::Actions MeterReport::Action() const
{
    return mAction;
}

void MeterReport::SetAction(Actions action)
{
    mAction = action;
}

Json MeterReport::ActionParams() const
{
    std::lock_guard lock(mParamsMutex);
    return Json::parse(mActionParams.dump());
}

void MeterReport::SetActionParams(const Json* params)
{
    Json copy = params ? Json::parse(params->dump()) : Json::object();
    std::lock_guard lock(mParamsMutex);
    mActionParams = std::move(copy);
}

QString MeterReport::ActionParamsText() const
{
    std::lock_guard lock(mParamsMutex);
    return QString::fromStdString(mActionParams.dump());
}

QString MeterReport::DestinationAddress()
{
    bool missing = false;
    QString address;
    {
        std::lock_guard lock(mParamsMutex);
        missing = !mActionParams.contains("Address");
        if (!missing)
            address = MemberText(mActionParams, "Address");
    }
    if (missing) {
        const QString contact = ActionHooks::ContactAddress();
        SetDestinationAddress(contact);
        return contact;
    }
    if (!address.trimmed().isEmpty())
        return address;
    // A blank address is replaced by the default recipient, whatever the action.
    const QString contact = ActionHooks::ContactAddress();
    std::lock_guard lock(mParamsMutex);
    mActionParams["Address"] = Utf8(contact);
    return contact;
}

void MeterReport::SetDestinationAddress(const QString& address)
{
    if (mAction != Email)
        return;
    std::lock_guard lock(mParamsMutex);
    mActionParams["Address"] = Utf8(address);
}

std::optional<preferences::FolderItem> MeterReport::DestinationFolder() const
{
    QString saveInfo;
    {
        std::lock_guard lock(mParamsMutex);
        if (!mActionParams.contains("SaveInfo"))
            return std::nullopt;
        saveInfo = MemberText(mActionParams, "SaveInfo");
    }
    static const QRegularExpression hexPairs(QStringLiteral("^([A-F0-9a-f]{2})+$"));
    const QByteArray reference =
        hexPairs.match(saveInfo).hasMatch() ? QByteArray::fromHex(saveInfo.toLatin1()) : saveInfo.toUtf8();
    // The folder as stored, also when it does not exist now: callers test that themselves.
    return preferences::FolderItem::FromReference(reference);
}

void MeterReport::SetDestinationFolder(const std::optional<preferences::FolderItem>& folder)
{
    if (mAction != File)
        return;
    std::lock_guard lock(mParamsMutex);
    if (folder && folder->IsValid())
        mActionParams["SaveInfo"] = folder->PersistentReference().toHex().toUpper().toStdString();
    else
        mActionParams.erase("SaveInfo");
}

QString MeterReport::EmailBodyFormat() const
{
    const auto meter = SelectedMeter();
    if (!meter)
        return QStringLiteral("Application Error occurred! SelectedMeter = nil");
    {
        std::lock_guard lock(mParamsMutex);
        if (mActionParams.contains("Format"))
            return WithLineEndings(MemberText(mActionParams, "Format"), kLineEnding);
    }
    const auto substitutions = meter->IsZTower() ? readings::SubstitutionsFor(*meter) : nullptr;
    QStringList lines{QStringLiteral("Here are the latest meter data values for your report."), QString()};
    for (const auto& [key, displayName] : meters::Meter::Shorthands(meter.get())) {
        QString name = displayName;
        for (int i = 1; i <= 3; ++i)
            if (name == QStringLiteral("Cos\u03B8 %1 (Power Factor %1)").arg(i))
                name = QStringLiteral("Power Factor %1").arg(i);
        if (substitutions)
            name = substitutions->TitleForKey(name);
        lines << name + QStringLiteral(": %") + key + QStringLiteral("%");
    }
    lines << QString() << QStringLiteral("Happy Reporting,") << QStringLiteral("Vantrel Lumo")
          << kMakerWebSite;
    return lines.join(kLineEnding);
}

void MeterReport::SetEmailBodyFormat(const QString& format)
{
    if (mAction != Email)
        return;
    std::lock_guard lock(mParamsMutex);
    mActionParams["Format"] = Utf8(WithLineEndings(format, QStringLiteral("\n")));
}

bool MeterReport::EmailIncludeDateInFilename() const
{
    std::lock_guard lock(mParamsMutex);
    return MemberFlag(mActionParams, "IncludeFilename", false);
}

void MeterReport::SetEmailIncludeDateInFilename(bool value)
{
    if (mAction != Email)
        return;
    std::lock_guard lock(mParamsMutex);
    mActionParams["IncludeFilename"] = value;
}

bool MeterReport::EmailIncludeFullReport() const
{
    std::lock_guard lock(mParamsMutex);
    return MemberFlag(mActionParams, "FullReport", true);
}

void MeterReport::SetEmailIncludeFullReport(bool value)
{
    if (mAction != Email)
        return;
    std::lock_guard lock(mParamsMutex);
    mActionParams["FullReport"] = value;
}

qint64 MeterReport::MeterID() const
{
    const auto meter = SelectedMeter();
    return meter ? meter->PersistentObjectInterface_Id() : 0;
}

void MeterReport::SetMeterID(qint64 id)
{
    const auto lookup = readings::InstalledMeterLookup();
    if (const auto meter = lookup ? lookup->ReturnMeterById(id) : nullptr)
        MeterNumber = meter->Number();
}

bool MeterReport::Summarizing() const
{
    return !SummaryKey.isEmpty() && !core::StringExtensions::StringEquals(SummaryKey, QStringLiteral("None"));
}

QString MeterReport::ScheduleEnhanced() const
{
    return ScheduleEnabled ? Schedule : QStringLiteral("!") + Schedule;
}

void MeterReport::SetScheduleEnhanced(const QString& text)
{
    if (text.startsWith(QLatin1Char('!'))) {
        Schedule = text.mid(1);
        ScheduleEnabled = false;
    } else {
        Schedule = text;
        ScheduleEnabled = true;
    }
}

// ---- operations ----

bool MeterReport::IsDue(const core::Clock& clock)
{
    if (!ReadyToSave())
        return false;
    const auto meter = SelectedMeter();
    if (!meter || !ScheduleEnabled)
        return false;
    return Cron::Test(Schedule, meter->GMTOffset(), clock);
}

void MeterReport::CheckSchedule(const core::Clock& clock)
{
    if (IsDue(clock))
        Run(true);
}

std::shared_ptr<MeterReport> MeterReport::Clone() const
{
    auto copy = std::make_shared<MeterReport>();
    copy->CopyFieldsFrom(*this);
    return copy;
}

void MeterReport::CopyFieldsFrom(const MeterReport& source)
{
    MaximumRecordCount = source.MaximumRecordCount;
    Name = source.Name;
    RowID = source.RowID;
    mStoredMeterNumber = source.mStoredMeterNumber;
    SetAction(source.mAction);
    const Json params = source.ActionParams();
    SetActionParams(&params);
    Enabled = source.Enabled;
    Format = source.Format;
    Schedule = source.Schedule;
    ScheduleEnabled = source.ScheduleEnabled;
    MeterNumber = source.MeterNumber;
    RecordRange = source.RecordRange;
    SinceDate = source.SinceDate;
    BetweenFromDate = source.BetweenFromDate;
    BetweenToDate = source.BetweenToDate;
    SummaryKey = source.SummaryKey;
    SummaryBreak = source.SummaryBreak;
    SummaryRangeFrom = source.SummaryRangeFrom;
    SummaryRangeStep = source.SummaryRangeStep;
    IncludeCountColumn = source.IncludeCountColumn;
    SummaryMaxLines = source.SummaryMaxLines;
    ColumnNames.clear();
    ColumnSummaryTypes.clear();
    for (qsizetype i = 0; i < source.ColumnNames.size(); ++i) {
        ColumnNames.append(source.ColumnNames.at(i));
        // The lists are kept aligned; a shorter code list (never made here) gives code 1.
        ColumnSummaryTypes.append(i < source.ColumnSummaryTypes.size() ? source.ColumnSummaryTypes.at(i) : 1);
    }
}

QList<qint64> MeterReport::ColumnSummaryTypesList(qint64 index) const
{
    QList<qint64> bits;
    if (index < 0 || index >= ColumnSummaryTypes.size())
        return bits;
    qint64 code = ColumnSummaryTypes.at(index);
    if (code < 0)
        return bits;
    for (qint64 bit = 0; bit <= 100 && code != 0; ++bit) {
        if (code % 2 == 1)
            bits.append(bit);
        code /= 2;
    }
    return bits;
}

void MeterReport::DeleteDuplicateColumns()
{
    for (qsizetype i = 0; i < ColumnNames.size(); ++i) {
        const QString name = ColumnNames.at(i);
        for (qsizetype j = ColumnNames.size() - 1; j > i; --j) {
            if (core::StringExtensions::StringEquals(ColumnNames.at(j), name)) {
                ColumnNames.removeAt(j);
                if (j < ColumnSummaryTypes.size())
                    ColumnSummaryTypes.removeAt(j);
            }
        }
    }
}

int MeterReport::Operator_Compare(const MeterReport* other) const
{
    if (!other)
        return 1;
    if (RowID == other->RowID)
        return 0;
    return RowID > other->RowID ? 1 : -1;
}

double MeterReport::PrescaleForKey(const QString& key, double value)
{
    for (int input = 1; input <= 8; ++input)
        if (core::StringExtensions::StringEquals(key, QStringLiteral("Analog Input %1").arg(input)))
            return value / 4095;
    return value;
}

bool MeterReport::ReadyToSave()
{
    if (Name.isEmpty() || MeterNumber < 1 || ColumnNames.isEmpty())
        return false;
    switch (RecordRange) {
    case 0:
        if (MaximumRecordCount < 1)
            return false;
        break;
    case 1:
        if (!SinceDate)
            return false;
        break;
    case 2:
        if (!BetweenFromDate || !BetweenToDate)
            return false;
        break;
    default:
        break;
    }
    switch (mAction) {
    case Email:
        return RecipientProblem().isEmpty();
    case File: {
        const auto folder = DestinationFolder();
        return folder && folder->Exists() && folder->IsFolder();
    }
    }
    return false;
}

QString MeterReport::RecipientProblem()
{
    return mAction == Email ? SmtpTransfer::RecipientListProblem(DestinationAddress()) : QString();
}

std::shared_ptr<meters::Meter> MeterReport::SelectedMeter() const
{
    const auto lookup = readings::InstalledMeterLookup();
    return lookup ? lookup->ReturnMeterByMeterNumber(MeterNumber) : nullptr;
}

}  // namespace lumo::events
