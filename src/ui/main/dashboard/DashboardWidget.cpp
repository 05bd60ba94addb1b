/*
 * Binds a dashboard widget to one meter at a time and moves its settings between the widget and
 * the meter's ChartSettings. SetMeter signals cleanup for the old meter, then preparation for the
 * new one with its stored settings; SaveChanges writes them back under the same key. That key is
 * built from Position, so Position must be set before either call.
 */
#include "ui/main/dashboard/DashboardWidget.h"

#include "core/util/StringUtils.h"
#include "meters/Meter.h"
#include "readings/MeterData.h"

#include <QScrollArea>

namespace lumo::ui::main {

DashboardWidget::DashboardWidget(QWidget* parent) : QWidget(parent) {}

DashboardWidget::~DashboardWidget() = default;

void DashboardWidget::SetMeter(const std::shared_ptr<meters::Meter>& meter)
{
    if (auto previous = mMeter.lock()) {
        // Cleared before the signal, so Meter() returns null in directly connected slots; they
        // reach the old meter through the argument. A meter that has already expired gets no
        // cleanup signal.
        mMeter.reset();
        emit CleanupMeter(previous);
    }
    mMeter.reset();
    if (!meter) {
        update();
        return;
    }
    mMeter = meter;
    if (meter->IsV4() || meter->IsV5())
        KilowattDecimalPlaces = meter->LatestMeterData ? meter->LatestMeterData->DecimalPlaces : 3;
    else if (meter->IsV3())
        KilowattDecimalPlaces = 1;
    else
        KilowattDecimalPlaces = 2;
    // Slots that fill controls from the settings may trigger a save; while this flag is set
    // SaveChanges returns early, so half-restored values can't overwrite the stored ones.
    mPreparing = true;
    const QJsonObject settings = meter->ChartSettings.value(SettingsKey()).toObject();
    emit PrepareMeter(meter, settings);
    mPreparing = false;
    update();
}

void DashboardWidget::SaveChanges(const std::function<void(const std::shared_ptr<meters::Meter>&)>& saveMeter)
{
    const auto meter = Meter();
    if (!meter || mPreparing)
        return;
    QJsonObject settings = Settings();
    // Inserted after Settings() so that it replaces any "chartType" a subclass put there.
    settings.insert(QStringLiteral("chartType"), ChartType());
    meter->ChartSettings.insert(SettingsKey(), settings);
    if (saveMeter)
        saveMeter(meter);
}

QWidget* DashboardWidget::ScrollingPage(QWidget* page, const QSize& contentSize)
{
    page->setMinimumSize(contentSize);
    auto* scroll = new QScrollArea;
    // The scroll area takes ownership of the page, but has no parent itself until the caller
    // places it.
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    return scroll;
}

QString DashboardWidget::DoubleToString(double value, const QString& key) const
{
    static const QStringList kilowattHours = {QStringLiteral("Total Kilowatt Hour"), QStringLiteral("Forward Kilowatt Hour"),
                                              QStringLiteral("Reverse Kilowatt Hour"), QStringLiteral("Net Kilowatt Hour")};
    static const QStringList oneDecimal = {QStringLiteral("Voltage 1"), QStringLiteral("Voltage 2"),
                                           QStringLiteral("Voltage 3"), QStringLiteral("Current 1 (Amps 1)"),
                                           QStringLiteral("Current 2 (Amps 2)"), QStringLiteral("Current 3 (Amps 3)")};
    static const QStringList noDecimals = {QStringLiteral("Power 1 (Watts 1)"), QStringLiteral("Power 2 (Watts 2)"),
                                           QStringLiteral("Power 3 (Watts 3)")};
    static const QStringList counts = {QStringLiteral("Din[1] Lifetime count"), QStringLiteral("Din[2] Lifetime count"),
                                       QStringLiteral("Din[3] Lifetime count"), QStringLiteral("Din[4] Lifetime count")};
    qint64 places = 2;
    if (kilowattHours.contains(key))
        places = KilowattDecimalPlaces;
    else if (oneDecimal.contains(key))
        places = 1;
    else if (noDecimals.contains(key))
        places = 0;
    else if (counts.contains(key))
        places = 3;
    // Negated places make the count a maximum: with 2, 1.50 shows as 1.5.
    return core::StringUtils::DoubleToString(value, -places, true);
}

}  // namespace lumo::ui::main
