// The Setup panel's read interval choices and its country and time-zone menus.
#include "ui/meterinfo/ContainerControlMeterInfoSetup.h"

#include "meters/Meter.h"
#include "storage/LumoDatabase.h"
#include "storage/TimezoneInfo.h"
#include "ui/controls/CrossPlatformControls.h"
#include "ui/controls/PopupMenuBase.h"
#include "ui/controls/TabPanelController.h"
#include "ui/meterinfo/SetupRules.h"

#include <QTimeZone>
#include <QTimer>

namespace lumo::ui::meterinfo {

// ---------------------------------------------------------------- read interval

void ContainerControlMeterInfoSetup::LoadReadIntervalData(qint64 minimum)
{
    // The list is rebuilt from scratch for the given minimum, so an earlier choice is lost and has
    // to be made again below.
    PopupMenuReadInterval->RemoveAllRows();
    for (const SetupRules::IntervalRow& row : SetupRules::ReadIntervalRows(minimum))
        PopupMenuReadInterval->AddRow(row.text, QVariant::fromValue<qint64>(row.seconds));
    const MeterPtr meter = MyMeter();
    // The meter's own interval is selected only if the new list still holds it. Otherwise, or with
    // no meter, the second row (index 1) is taken, not the first.
    if (meter && PopupMenuReadInterval->HasRowTag(QString::number(meter->TimerInterval())))
        PopupMenuReadInterval->SelectValueBasedOnRowTag(QVariant::fromValue<qint64>(meter->TimerInterval()));
    else
        PopupMenuReadInterval->SetListIndex(1);
}

void ContainerControlMeterInfoSetup::PopupMenuReadInterval_LoadData()
{
    LoadReadIntervalData(1);
}

void ContainerControlMeterInfoSetup::tmrReadIntervalForNimboMeter_Action()
{
    // Stopping first makes each firing a one-off, whichever return follows.
    tmrReadIntervalForNimboMeter->stop();
    try {
        if (TabPanelLocalOrRemote->Value() != 2)
            return;
        const QString key = ComboBoxNimboMeterApiKey->currentText();
        // With no key there is nothing to look up, so the list is offered from a minimum of 1. A
        // lookup that throws ends the same way.
        if (key.isEmpty()) {
            LoadReadIntervalData(1);
            return;
        }
        MeterLookup->LookupInterval(MeterNumber(), key);
    } catch (const std::exception&) {
        LoadReadIntervalData(1);
    }
}

// ---------------------------------------------------------------- country and time zone

QStringList ContainerControlMeterInfoSetup::TimezonesForCountryCode(const QString& countryCode) const
{
    QStringList zones;
    for (const storage::TimezoneInfo& zone :
         storage::TimezoneInfo::zoneNamesForCountryCode(countryCode, storage::LumoDatabase::GetInstance(true)))
        zones << zone.zoneName;
    return zones;
}

QString ContainerControlMeterInfoSetup::CountryCodeForTimezone(const QString& zoneName) const
{
    return storage::TimezoneInfo::countryCodeForZoneName(zoneName, storage::LumoDatabase::GetInstance(true));
}

bool ContainerControlMeterInfoSetup::IsListedZone(const QString& zoneName) const
{
    // An empty name is refused before any query. Otherwise the name leads to its country and the
    // country to its zones, so a name counts only if that round trip finds it again. Case is
    // ignored.
    return !zoneName.isEmpty() &&
           TimezonesForCountryCode(CountryCodeForTimezone(zoneName)).contains(zoneName, Qt::CaseInsensitive);
}

QString ContainerControlMeterInfoSetup::ZoneForNewMeter(const QString& remembered) const
{
    // The first default is the computer's zone abbreviation ("UTC", "EST"), which the list does
    // not hold: without this the country of code "GL" (Greenland) would stand for it.
    const QString computerZone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    const bool rememberedListed = IsListedZone(remembered);
    // The abbreviations of the computer's zone in winter and in summer, either of which the first
    // default may be.
    const QTimeZone computer = QTimeZone::systemTimeZone();
    const int year = QDate::currentDate().year();
    // Noon on 1 January and on 1 July fall on either side of the daylight saving changes, so a
    // zone such as New York yields both its standard and its summer abbreviation. A zone without
    // daylight saving gives the same one twice.
    const QStringList abbreviations{
        computer.abbreviation(QDateTime(QDate(year, 1, 1), QTime(12, 0), Qt::UTC)),
        computer.abbreviation(QDateTime(QDate(year, 7, 1), QTime(12, 0), Qt::UTC))};
    // The computer's zone is looked up only when the remembered one is not listed. The false
    // passed otherwise means "not checked", not "not listed".
    return SetupRules::ZoneToShow(remembered, rememberedListed, computerZone,
                                  !rememberedListed && IsListedZone(computerZone), abbreviations);
}

QString ContainerControlMeterInfoSetup::TimezoneUTCoffsetTxt() const
{
    return currentTimezoneInfo->text();
}

void ContainerControlMeterInfoSetup::GetCurrentTimezoneInfo()
{
    // With no zone selected the text is emptied, so the offset of the previous zone does not
    // linger.
    if (TimezoneMenu->ListIndex() < 0) {
        currentTimezoneInfo->setText(QString());
        return;
    }
    const storage::TimezoneInfo info = storage::TimezoneInfo::CreateTZI(QDateTime::currentDateTime(),
                                                                        TimezoneMenu->List(TimezoneMenu->ListIndex()));
    currentTimezoneInfo->setText(info.zoneUTCoffsetTxt);
}

void ContainerControlMeterInfoSetup::SelectTimezoneRow(const QString& zoneName)
{
    // The loop runs on after a match, so the last of several equal rows wins. With no match the
    // selection stays as it was.
    for (int row = 0; row < TimezoneMenu->RowCount(); ++row)
        if (TimezoneMenu->List(row).compare(zoneName, Qt::CaseInsensitive) == 0)
            TimezoneMenu->SetListIndex(row);
}

void ContainerControlMeterInfoSetup::ShowTimezoneInUI(const QString& zoneName)
{
    CountryMenu->SetListIndex(-1);
    CountryMenu->RemoveAllRows();
    const QString code = zoneName.isEmpty() ? QString() : CountryCodeForTimezone(zoneName);
    CountryMenu->AddRow(QStringLiteral("GMT"), QStringLiteral("GL"));
    // The GMT row is chosen by name and is row 0. Its tag is Greenland's code, so a Greenland zone
    // does not select it but goes on to match a country row below.
    if (zoneName.compare(QLatin1String("GMT"), Qt::CaseInsensitive) == 0)
        CountryMenu->SetListIndex(0);
    storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
    const QStringList firstCodes{QStringLiteral("US"), QStringLiteral("CA"), QStringLiteral("AU")};
    for (bool exclude : {false, true}) {
        CountryMenu->insertSeparator(CountryMenu->RowCount());
        for (const storage::TimezoneInfo& country : storage::TimezoneInfo::countries(firstCodes, exclude, database)) {
            CountryMenu->AddRow(country.countryName, country.countryCode);
            // The first match wins, and a GMT choice made above is kept. The index comes from the
            // menu itself because the separators take up rows too.
            if (CountryMenu->ListIndex() < 0 && !code.isEmpty() &&
                country.countryCode.compare(code, Qt::CaseInsensitive) == 0)
                CountryMenu->SetListIndex(CountryMenu->LastIndex());
        }
    }
    // The zone rows belong to the selected country and are filled by CountryMenu_SelectionChanged,
    // so this has to follow the country's selection.
    SelectTimezoneRow(zoneName);
}

void ContainerControlMeterInfoSetup::CountryMenu_SelectionChanged()
{
    TimezoneMenu->SetListIndex(-1);
    TimezoneMenu->RemoveAllRows();
    const int row = CountryMenu->ListIndex();
    const QString country = row >= 0 ? CountryMenu->List(row) : QString();
    if (row >= 0) {
        QString code;
        // GMT is told apart by its text, as its tag "GL" would bring in Greenland's zones.
        if (country != QLatin1String("GMT")) {
            code = CountryMenu->RowTag(row).toString();
            for (const QString& zone : TimezonesForCountryCode(code))
                TimezoneMenu->AddRow(zone);
        } else {
            TimezoneMenu->AddRow(QStringLiteral("America/Danmarkshavn"));
        }
        // A lone zone is selected at once, which also covers GMT. With several, the database's
        // current zone for the country is tried, and if that is empty or not listed, no zone is
        // selected and Event_CancelSave asks for one.
        if (TimezoneMenu->RowCount() == 1) {
            TimezoneMenu->SetListIndex(0);
        } else if (TimezoneMenu->RowCount() > 1) {
            storage::LumoDatabase* database = storage::LumoDatabase::GetInstance(true);
            const QString current = database ? database->CurrentTimeZone(code) : QString();
            if (!current.isEmpty())
                SelectTimezoneRow(current);
        }
    }
    // For GMT the menu stays disabled, since its single row is fixed and ReturnMeter stores "GMT"
    // instead of that row's name.
    TimezoneMenu->setEnabled(TimezoneMenu->RowCount() > 0 && !country.isEmpty() && country != QLatin1String("GMT"));
    GetCurrentTimezoneInfo();
}

void ContainerControlMeterInfoSetup::TimezoneMenu_SelectionChanged()
{
    const int row = TimezoneMenu->ListIndex();
    const QString zone = row >= 0 ? TimezoneMenu->List(row) : QString();
    // A zone is remembered only while the menu is on screen, so rows selected while it is hidden
    // do not replace the last one.
    if (row >= 0 && TimezoneMenu->isVisible())
        mLastSelectedTimezone = zone;
    GetCurrentTimezoneInfo();
    // The offset text is refreshed first because the signal carries it. Without a selection both
    // strings are empty.
    emit TimezoneSelected(zone, currentTimezoneInfo->text());
}

}  // namespace lumo::ui::meterinfo
