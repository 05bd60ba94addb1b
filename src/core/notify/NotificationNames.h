#pragma once

#include <QLatin1String>

// Every notification name of the system. Posters and receivers use these constants; the
// centre compares names without regard to letter case.
namespace lumo::core::NotificationNames {

inline constexpr QLatin1String Notification_Meter_Busy("Notification_Meter_Busy");
inline constexpr QLatin1String Notification_Meter_SuccessChange("Notification_Meter_SuccessChange");
inline constexpr QLatin1String Notification_Verify_Success("Notification_Verify_Success");
inline constexpr QLatin1String Notification_Meter_ErrorCommunicationProtocol(
    "Notification_Meter_ErrorCommunicationProtocol");
inline constexpr QLatin1String Notification_Meter_SuccessReadRegularData(
    "Notification_Meter_SuccessReadRegularData");
inline constexpr QLatin1String Notification_Meter_SuccessReadSixMonthData(
    "Notification_Meter_SuccessReadSixMonthData");
inline constexpr QLatin1String Notification_Meter_SuccessReadTOUSchedule(
    "Notification_Meter_SuccessReadTOUSchedule");
inline constexpr QLatin1String Notification_Meter_RawCommand("Notification_Meter_RawCommand");
inline constexpr QLatin1String Notification_Meter_Added("Notification_Meter_Added");
inline constexpr QLatin1String Notification_Meter_Edited("Notification_Meter_Edited");
inline constexpr QLatin1String Discovered_Meter_Number_Change("Discovered_Meter_Number_Change");
inline constexpr QLatin1String zTowerTranslationChange("zTowerTranslationChange");
inline constexpr QLatin1String BaudRateChange("BaudRateChange");
inline constexpr QLatin1String Notification_EmailSupport_SendBegin("Notification_EmailSupport_SendBegin");
inline constexpr QLatin1String Notification_EmailSupport_SendEnd("Notification_EmailSupport_SendEnd");
inline constexpr QLatin1String Notification_EmailSupport_LumoMailEmpty(
    "Notification_EmailSupport_LumoMailEmpty");
inline constexpr QLatin1String Notification_WattVisionObserver_SuccessPost(
    "Notification_WattVisionObserver_SuccessPost");
inline constexpr QLatin1String Notification_WattVisionObserver_ErrorPost(
    "Notification_WattVisionObserver_ErrorPost");
inline constexpr QLatin1String NotificationReportStarted("NotificationReportStarted");
inline constexpr QLatin1String NotificationReportFinished("NotificationReportFinished");
inline constexpr QLatin1String Notification_ReportExport_SaveError("Notification_ReportExport_SaveError");
inline constexpr QLatin1String TriggerFiredNotification("TriggerFiredNotification");
// A scheduled backup failed: the backup file's path and the reason.
inline constexpr QLatin1String Notification_DatabaseBackup_Failed("Notification_DatabaseBackup_Failed");
// Readings wait to be saved: another program holds the database's write lock. No data.
inline constexpr QLatin1String Notification_Readings_SavingWaits("Notification_Readings_SavingWaits");
// A meter's removal waits before it begins: another program holds the database's write lock. No
// data.
inline constexpr QLatin1String Notification_Meter_RemovalWaits("Notification_Meter_RemovalWaits");
// Readings of later reads are dropped while saving waits: the readings kept (count, first and last
// computer date).
inline constexpr QLatin1String Notification_Readings_NotKept("Notification_Readings_NotKept");
// What a meter answered when it was asked which number it has, after a new number whose answer did
// not come: the number its record holds and the activity list's line (with its marker).
inline constexpr QLatin1String Notification_Meter_NumberAsked("Notification_Meter_NumberAsked");
// Saving goes on after a wait: the readings saved since it began, the readings not kept.
inline constexpr QLatin1String Notification_Readings_SavingResumed("Notification_Readings_SavingResumed");
// A scheduled report cannot run as stored: its name and the reason.
inline constexpr QLatin1String NotificationReportNotRun("NotificationReportNotRun");
inline constexpr QLatin1String CommsProtocolError("CommsProtocolError");
inline constexpr QLatin1String leak_accumulation_started("leak_accumulation_started");
inline constexpr QLatin1String leak_accumulation_ended("leak_accumulation_ended");
inline constexpr QLatin1String leak_pulse_detected("leak_pulse_detected");
inline constexpr QLatin1String leak_fast_leak("leak_fast_leak");
inline constexpr QLatin1String leak_no_fast_leak("leak_no_fast_leak");
inline constexpr QLatin1String leak_slow_leak("leak_slow_leak");
inline constexpr QLatin1String leak_no_slow_leak("leak_no_slow_leak");
inline constexpr QLatin1String leak_no_pulses("leak_no_pulses");
inline constexpr QLatin1String TriggerMeterChange("TriggerMeterChange");
inline constexpr QLatin1String HistoryEvent_Added("HistoryEvent_Added");
inline constexpr QLatin1String HistoryEvent_Removed("HistoryEvent_Removed");
inline constexpr QLatin1String OrganiserIsWorking("OrganiserIsWorking");
inline constexpr QLatin1String NimboDataMonitorWindow_MonitorData("NimboDataMonitorWindow.MonitorData");

// Outcome texts, value 0 of Notification_EmailSupport_SendEnd.
inline constexpr QLatin1String SendEndSuccess("Success");
inline constexpr QLatin1String SendEndError("Error");
inline constexpr QLatin1String SendEndServerError("ServerError");
inline constexpr QLatin1String SendEndTimeout("Timeout");

}  // namespace lumo::core::NotificationNames
