/*
 * Words notifications as lines of the activity log. Table() pairs each notification class with a
 * Kind; Word finds the entry, takes the meter's number from the data where the entry asks for it,
 * and builds the message for that Kind, with the helpers above it for e-mail results, report names
 * and spans of readings. Messages carry their marker as first character, which the list turns into
 * a colour. The name reader for reports is shared by all instances, while the meter lookup belongs
 * to the instance and may have ended by the time it is needed.
 */
#include "ui/controls/ActivityMessages.h"

#include "core/notify/MailSendEnd.h"
#include "core/notify/Notification.h"
#include "core/notify/NotificationNames.h"
#include "core/notify/Notifications.h"
#include "core/util/StringExtensions.h"
#include "meters/CommsErrorRelay.h"
#include "meters/Meter.h"
#include "protocol/CommunicationProtocol.h"
#include "readings/MeterData.h"
#include "readings/MeterLookup.h"

#include <QHash>

namespace lumo::ui::controls {

using protocol::CommunicationProtocol;

namespace {

// Holds the one reader that SetReportNameReader replaces and ReportName calls. As a static inside
// a function it is built on first use, so it exists however early the reader is installed. Until
// then it is empty, and calling an empty std::function would throw, which is why ReportName tests
// it first.
std::function<std::optional<QString>(const QVariant&)>& ReportNameReader()
{
    static std::function<std::optional<QString>(const QVariant&)> reader;
    return reader;
}

// Chooses the branch in Word that builds the message. Fixed takes its text from the table; the
// other kinds need the notification's data or a wording of their own.
enum class Kind {
    Fixed,
    Busy,
    Error,
    Reads,
    EmailEnd,
    LumoMailEmpty,
    ReportStarted,
    ReportFinished,
    ReportNotRun,
    Trigger,
    ReadingsNotKept,
    SavingResumed,
    ReportSaveError,
    Told,  // a meter's line, worded by its engine
};

// True when the notification is of the class T.
using Test = bool (*)(const core::Notification&);
// Gives the class test the shape of a plain function, so that the table can hold one pointer for
// each class.
template <class T>
bool IsA(const core::Notification& notification)
{
    return notification.Is<T>();
}

struct Wording {
    Test is;
    Kind kind;
    // When true, the first data item is the meter's number, and Word gives no line for a
    // notification without data.
    bool meterNotification;
    QString fixed;  // the message of Kind::Fixed
};

// Built once, at the first call. The fixed texts include their marker, so "*SLOW LEAK DETECTED" is
// shown as an error and "!No slow leaks detected" as a notice, while a text without either keeps
// the list's normal colour.
const QList<Wording>& Table()
{
    const QString host = QString::fromLatin1(ActivityMessages::WattVisionHost);
    namespace N = core::Notifications;
    static const QList<Wording> table = {
        {&IsA<N::Meter_Busy>, Kind::Busy, true, {}},
        {&IsA<N::Meter_SuccessChange>, Kind::Fixed, true,
         QStringLiteral("You have successfully changed a meter setting!")},
        {&IsA<N::Meter_ErrorCommunicationProtocol>, Kind::Error, true, {}},
        {&IsA<N::Meter_SuccessReadRegularData>, Kind::Reads, true, {}},
        {&IsA<N::Meter_SuccessReadSixMonthData>, Kind::Fixed, true,
         QStringLiteral("Successful 6 Months Data Read")},
        {&IsA<N::Meter_SuccessReadTOUSchedule>, Kind::Fixed, true, QStringLiteral("Successful TOU Read")},
        {&IsA<N::WattVisionObserver_SuccessPost>, Kind::Fixed, true, QStringLiteral("Data Sent to ") + host},
        {&IsA<N::WattVisionObserver_ErrorPost>, Kind::Fixed, true,
         QStringLiteral("*Error Sending to ") + host},
        {&IsA<N::leak_accumulation_started>, Kind::Fixed, true, QStringLiteral("!Leak data period started")},
        {&IsA<N::leak_accumulation_ended>, Kind::Fixed, true, QStringLiteral("!Leak data period ended")},
        {&IsA<N::leak_pulse_detected>, Kind::Fixed, true,
         QStringLiteral("!Pulse detected during leak period")},
        {&IsA<N::leak_no_pulses>, Kind::Fixed, true,
         QStringLiteral("!No pulses detected during leak period")},
        {&IsA<N::leak_slow_leak>, Kind::Fixed, true, QStringLiteral("*SLOW LEAK DETECTED")},
        {&IsA<N::leak_no_slow_leak>, Kind::Fixed, true, QStringLiteral("!No slow leaks detected")},
        {&IsA<N::leak_fast_leak>, Kind::Fixed, true, QStringLiteral("*FAST LEAK DETECTED")},
        {&IsA<N::leak_no_fast_leak>, Kind::Fixed, true, QStringLiteral("!No fast leaks detected")},
        {&IsA<N::EmailSupport_SendEnd>, Kind::EmailEnd, false, {}},
        {&IsA<N::EmailSupport_LumoMailEmpty>, Kind::LumoMailEmpty, false, {}},
        {&IsA<N::ReportStarted>, Kind::ReportStarted, false, {}},
        {&IsA<N::ReportFinished>, Kind::ReportFinished, false, {}},
        {&IsA<N::TriggerFired>, Kind::Trigger, false, {}},
        {&IsA<N::DatabaseBackup_Failed>, Kind::Fixed, false, QStringLiteral("*Database Backup Failed")},
        {&IsA<N::Readings_SavingWaits>, Kind::Fixed, false,
         QStringLiteral("!Saving Readings Waits: another program holds the database; readings are kept and "
                        "saved when it is free")},
        {&IsA<N::Meter_RemovalWaits>, Kind::Fixed, false,
         QStringLiteral("!Removing a Meter Waits: another program holds the database; the meter is removed "
                        "when it is free")},
        {&IsA<N::Meter_NumberAsked>, Kind::Told, true, {}},
        {&IsA<N::Readings_NotKept>, Kind::ReadingsNotKept, false, {}},
        {&IsA<N::Readings_SavingResumed>, Kind::SavingResumed, false, {}},
        {&IsA<N::ReportNotRun>, Kind::ReportNotRun, false, {}},
        {&IsA<N::ReportExport_SaveError>, Kind::ReportSaveError, false, {}},
    };
    return table;
}

// Asks the reader only when the data is exactly one item. No data, several items, no installed
// reader or a value the reader does not know all give none, and Word then writes the line without
// a name.
std::optional<QString> ReportName(const core::Notification& notification)
{
    const auto data = notification.Data();
    if (!data || data->size() != 1 || !ReportNameReader())
        return std::nullopt;
    return ReportNameReader()(data->at(0));
}

// Only 1 takes the singular; 0 gives "0 readings".
QString Readings(qint64 count)
{
    return count == 1 ? QStringLiteral("1 reading") : QString::number(count) + QStringLiteral(" readings");
}

// A reading's time as the computer's clock showed it when the reading was taken.
QString TakenText(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// "12 readings (2026-03-10 10:00:05 to 2026-03-10 10:01:00)"
QString SpanText(qint64 count, const QDateTime& first, const QDateTime& last)
{
    QString text = Readings(count);
    // The span needs both ends. If either time is invalid, the count stands alone.
    if (first.isValid() && last.isValid())
        text += QStringLiteral(" (") + TakenText(first) + QStringLiteral(" to ") + TakenText(last) +
                QLatin1Char(')');
    return text;
}

// Words the end of sending a mail. Item 1 holds an error text, a code or the server's name,
// depending on how it ended, and item 2 the server's reply. An end that matches no branch leaves
// the message empty.
ActivityLine EmailEnd(const core::Notification& notification)
{
    const auto data = notification.Data();
    const core::MailSendEnd end = data ? core::MailSendEndOf(*data) : core::MailSendEnd::Unknown;
    // Items beyond the data's end come back as an invalid QVariant, which reads as 0 or as empty
    // text, so short data needs no checks in the branches below.
    auto item = [&data](int index) { return data && index < data->size() ? data->at(index) : QVariant(); };
    ActivityLine line;
    if (end == core::MailSendEnd::Success) {
        line.message = QStringLiteral("Email Sent");
    } else if (end == core::MailSendEnd::Error) {
        const QVariant value = item(1);
        // The type is tested before the number, because a text that is no number would convert to
        // 0 and be worded as a code.
        if (value.typeId() == QMetaType::QString) {
            line.message = QStringLiteral("*SMTP Error: ") + value.toString();
            line.detail = value.toString();
        } else if (value.toLongLong() == 103) {
            line.message = QStringLiteral("*SMTP Error: Server Is Incorrect.");
        } else {
            line.message = QStringLiteral("*SMTP Error: ") + QString::number(value.toLongLong()) +
                           QStringLiteral(". The Settings Are Incorrect.");
        }
    } else if (end == core::MailSendEnd::ServerError) {
        const qint64 code = item(1).toLongLong();
        if (code == 535) {
            line.message = QStringLiteral("*SMTP Error: Invalid Username Or Password.");
        } else {
            // Code 550 with the reply "Mailbox unavailable" gives "*SMTP Error: 550. Mailbox
            // unavailable".
            line.message = QStringLiteral("*SMTP Error: ") + QString::number(code) + QStringLiteral(". ") +
                           item(2).toString();
            // The reply is also kept by itself, since the list looks for "<html>" at the start of
            // the detail and the message begins with its own words.
            line.detail = item(2).toString();
        }
    } else if (end == core::MailSendEnd::Timeout) {
        const QString server = item(1).toString();
        // The 30 is part of the wording here and is not read from the notification.
        line.message = QStringLiteral("*SMTP Error: ") + server + QStringLiteral(" did not respond after ") +
                       QString::number(30) + QStringLiteral(" seconds.");
        line.detail = server;
    }
    return line;
}

}  // namespace

// Holds the lookup weakly, so the log does not keep it alive. Word locks it for each communication
// error.
ActivityMessages::ActivityMessages(std::weak_ptr<readings::MeterLookup> meters) : mMeters(std::move(meters)) {}

// Replaces the reader for all instances. An empty function takes it away again, and reports are
// then worded without their names.
void ActivityMessages::SetReportNameReader(std::function<std::optional<QString>(const QVariant&)> reader)
{
    ReportNameReader() = std::move(reader);
}

std::optional<ActivityLine> ActivityMessages::Word(const core::Notification& notification) const
{
    const Wording* wording = nullptr;
    // The loop does not stop at a match, so if a notification passes the test of several entries,
    // the last one in the table decides.
    for (const Wording& entry : Table())
        if (entry.is(notification))
            wording = &entry;
    if (!wording)
        return std::nullopt;
    const auto data = notification.Data();
    // This check is what lets the branches for meter notifications use `data` without testing it
    // again. They still check the size before reading item 1.
    if (wording->meterNotification && (!data || data->isEmpty()))
        return std::nullopt;

    ActivityLine line;
    // Set before the switch because the error branch looks the meter up by this number. Events of
    // no meter keep 0.
    if (wording->meterNotification)
        line.meterNumber = data->at(0).toLongLong();
    switch (wording->kind) {
    case Kind::Fixed:
        line.message = wording->fixed;
        break;
    case Kind::Told:
        line.message = data->size() > 1 ? data->at(1).toString() : QString();
        break;
    case Kind::Busy: {
        const QString message = data->size() > 1 ? data->at(1).toString() : QString();
        // A busy notification may bring its own text; a missing or empty one gets this general
        // wording.
        line.message = message.isEmpty() ? QStringLiteral("Waiting for Meter Response") : message;
        break;
    }
    case Kind::Reads: {
        qint64 count = 0;
        if (data->size() > 1) {
            const QVariant readings = data->at(1);
            using Readings = QList<std::shared_ptr<readings::MeterData>>;
            // The readings come either as a typed list of shared pointers or as a plain list of
            // variants. Each is counted in its own form, and a notification without item 1 counts
            // as 0 and gives "0 Successful Meter Reads".
            if (readings.metaType() == QMetaType::fromType<Readings>())
                count = readings.value<Readings>().size();
            else
                count = readings.toList().size();
        }
        line.message = count == 1 ? QStringLiteral("1 Successful Meter Read")
                                  : QString::number(count) + QStringLiteral(" Successful Meter Reads");
        break;
    }
    case Kind::Error: {
        const auto lookup = mMeters.lock();
        // If the lookup has ended, the meter is null and the text becomes the "m = nil" message.
        // The shared pointer keeps a found meter alive while the text is made.
        const std::shared_ptr<meters::Meter> meter = lookup ? lookup->ReturnMeterByMeterNumber(line.meterNumber) : nullptr;
        const QString text = CommunicationProtocolErrorToMessage(meter.get(), &notification);
        const qint64 kind = notification.Data(1).toLongLong();
        // That no new data has come is not marked as an error, so this one kind goes without the
        // "*".
        line.message = kind == CommunicationProtocol::NimboNoNewData ? text : QStringLiteral("*") + text;
        break;
    }
    case Kind::EmailEnd:
        line = EmailEnd(notification);
        break;
    case Kind::LumoMailEmpty:
        line.message = QStringLiteral("*Out of LumoMails");
        break;
    case Kind::ReportStarted:
    case Kind::ReportFinished: {
        const bool started = wording->kind == Kind::ReportStarted;
        // A report named Daily gives `Report "Daily" Started`; without a name the line is just
        // "Report Started".
        if (const std::optional<QString> report = ReportName(notification))
            line.message = QStringLiteral("Report \"") + *report +
                           (started ? QStringLiteral("\" Started") : QStringLiteral("\" Finished"));
        else
            line.message = started ? QStringLiteral("Report Started") : QStringLiteral("Report Finished");
        break;
    }
    case Kind::ReportNotRun:
        line.message = QStringLiteral("*Report \"") + notification.Data(0).toString() +
                       QStringLiteral("\" Not Run: ") + notification.Data(1).toString();
        break;
    case Kind::ReportSaveError:
        // "Could not write to <path>: <the system's reason>."
        line.message = QStringLiteral("*") + notification.Data(0).toString();
        // The detail repeats the text without the marker.
        line.detail = notification.Data(0).toString();
        break;
    case Kind::Trigger:
        line.message = QStringLiteral("Trigger \"") + notification.Data(0).toString() + QStringLiteral("\" fired");
        break;
    case Kind::ReadingsNotKept:
        // The items are the count, the first time and the last time. For 12 readings the line
        // starts "*Readings Not Kept: 12 readings (", followed by the two times.
        line.message = QStringLiteral("*Readings Not Kept: ") +
                       SpanText(notification.Data(0).toLongLong(), notification.Data(1).toDateTime(),
                                notification.Data(2).toDateTime()) +
                       QStringLiteral(" wait to be saved; newer ones are dropped until the database is free");
        break;
    case Kind::SavingResumed: {
        const qint64 notKept = notification.Data(1).toLongLong();
        line.message = QStringLiteral("!Saving Readings Resumed: ") +
                       Readings(notification.Data(0).toLongLong()) + QStringLiteral(" saved after waiting");
        // Dropped readings are mentioned only if there were some. With 40 saved and 3 dropped the
        // line ends "40 readings saved after waiting, 3 readings not kept"; with none dropped it
        // ends at "waiting".
        if (notKept > 0)
            line.message += QStringLiteral(", ") + Readings(notKept) + QStringLiteral(" not kept");
        break;
    }
    }
    return line;
}

// Gives one line for each span below the opening sentence, in the order of the list, so a meter
// with two spans is named twice. Without spans there is no event to record.
std::optional<ActivityMessages::HistoryText>
ActivityMessages::ReadingsNotSavedAtQuit(const QList<meters::ReadingSpan>& unsaved)
{
    if (unsaved.isEmpty())
        return std::nullopt;
    QStringList lines{
        QStringLiteral("Another program held the database when Vantrel Lumo quit. These readings "
                       "could not be saved:")};
    for (const meters::ReadingSpan& span : unsaved)
        lines << QStringLiteral("Meter ") + QString::number(span.meterNumber) + QStringLiteral(": ") +
                     SpanText(span.count, span.first, span.last);
    return HistoryText{QStringLiteral("Readings not saved at quit"), lines.join(QLatin1Char('\n'))};
}

// Finds the text from the error kind in item 1 and the meter's type. Socket errors and timeouts
// are worded here by how the meter is reached; the other kinds go to
// CommunicationProtocol::ErrorMessage. The null checks come first because everything after them
// reads both arguments.
QString ActivityMessages::CommunicationProtocolErrorToMessage(const meters::Meter* meter,
                                                              const core::Notification* notification)
{
    if (!notification)
        return QStringLiteral("Internal issue: n = nil");
    if (!meter)
        return QStringLiteral("Internal issue: m = nil");
    const qint64 kind = notification->Data(1).toLongLong();
    const qint64 type = meter->Type();
    const bool local = type == meters::Meter::TypeLocalMeterV2 || type == meters::Meter::TypeLocalMeterV3 ||
                       type == meters::Meter::TypeLocalMeterZTower;
    const bool remote = type == meters::Meter::TypeRemoteMeterV2 || type == meters::Meter::TypeRemoteMeterV3;
    const bool cloud = type == meters::Meter::TypeNimboMeterV2 || type == meters::Meter::TypeNimboMeterV3;
    if (kind == CommunicationProtocol::SocketError) {
        // Item 2 is the socket's error number and is consulted for local meters only: 104 means
        // the answer broke off, any other value a bad connection.
        if (local)
            return notification->Data(2).toLongLong() == 104 ? QStringLiteral("Incomplete Data Response from Meter")
                                                             : QStringLiteral("Bad Connection to USB or RS-232 Converter");
        if (remote)
            return QStringLiteral("Bad Connection to Tessio");
        if (cloud)
            return QStringLiteral("Bad Connection to Vantrel Nimbo Database");
        // A meter type in none of the three groups has no wording for a socket error and gets an
        // empty text.
        return {};
    }
    if (kind == CommunicationProtocol::Timeout) {
        if (!cloud)
            return QStringLiteral("No Response - Check RS485 Connections and Meter Number");
        // The number the relay noted for this meter is preferred, since the read size may have
        // been lowered after the failed attempt. The meter's next read size is used when nothing
        // was noted.
        const qint64 attempted = meters::CommsErrorRelay::AttemptedReads(meter->Number()).value_or(meter->ReadsToPullNext());
        return QStringLiteral("No Response - Check Your Nimbo User Key and Meter Number (attempted ") +
               QString::number(attempted) + QStringLiteral(" reads)");
    }
    return CommunicationProtocol::ErrorMessage(kind, meter);
}

}  // namespace lumo::ui::controls
