/*
 * Stacks two chart frames with a thin line between them and swaps the chart inside each by kind.
 * The charts in use are held in mWidgets by position, 0 on top and 1 below, and calls for the
 * whole page loop over them. The save function and preferences are also remembered here, because
 * charts are replaced while the page lives and SetWidget must equip each new one. A meter's stored
 * settings choose the kinds first; only then does the meter reach the charts.
 */
#include "ui/main/conGraphs.h"

#include "ui/main/dashboard/DashboardLineGraphWidget.h"
#include "ui/main/dashboard/DashboardWidget.h"
#include "ui/main/dashboard/DashboardWidgetFrame.h"
#include "ui/main/dashboard/DashboardComparisonChartWidget.h"

#include "meters/Meter.h"

#include <QJsonObject>
#include <QPainter>

#include <cmath>

namespace lumo::ui::main {

namespace {

class SeparatorLine final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0xE4, 0xE4, 0xE4));
    }
};

}  // namespace

conGraphs::conGraphs(QWidget* parent)
    : QWidget(parent), Graph0(new DashboardWidgetFrame(this)), Separator1(new SeparatorLine(this)),
      Graph1(new DashboardWidgetFrame(this))
{
    setObjectName(QStringLiteral("conGraphs1"));
    resize(549, 417);
    Graph0->setObjectName(QStringLiteral("Graph0"));
    Graph1->setObjectName(QStringLiteral("Graph1"));
    Graph0->setGeometry(0, 0, 549, 208);
    Separator1->setGeometry(0, 208, 549, 1);
    Graph1->setGeometry(0, 209, 549, 208);

    // The handlers are connected before the OpenFrame calls below, since a signal emitted with
    // nothing connected is lost.
    connect(Graph1, &DashboardWidgetFrame::Open, this,
            [this] { SetWidget(1, new DashboardComparisonChartWidget, Graph1); });
    connect(Graph1, &DashboardWidgetFrame::ChangeChartTo, this,
            [this](const QString& type) { ChangeChart(1, type, Graph1, true); });
    connect(Graph0, &DashboardWidgetFrame::Open, this, [this] {
        auto* widget = new DashboardLineGraphWidget;
        widget->NumberOfReads = 100;
        SetWidget(0, widget, Graph0);
    });
    // The true marks a choice made by the user, which ChangeChart saves; the changes SetMeter
    // makes from stored settings do not pass it.
    connect(Graph0, &DashboardWidgetFrame::ChangeChartTo, this,
            [this](const QString& type) { ChangeChart(0, type, Graph0, true); });
    Graph1->OpenFrame();
    Graph0->OpenFrame();
    UpdateSizes();
}

conGraphs::~conGraphs() = default;

void conGraphs::SetSaveMeter(const std::function<void(const std::shared_ptr<meters::Meter>&)>& saveMeter)
{
    Graph0->SaveMeter = saveMeter;
    Graph1->SaveMeter = saveMeter;
    // Must be set before the loop, because Configure reads it from here; charts made later get it
    // the same way.
    mSaveMeter = saveMeter;
    for (DashboardWidget* widget : mWidgets)
        if (widget)
            Configure(widget);
}

void conGraphs::SetPreferences(preferences::XMLPreferences* preferences)
{
    mPreferences = preferences;
    for (DashboardWidget* widget : mWidgets)
        if (widget)
            Configure(widget);
}

void conGraphs::Configure(DashboardWidget* widget) const
{
    widget->SaveMeter = mSaveMeter;
    // Only the line graph takes preferences; for another kind the cast gives null and the step is
    // skipped.
    if (auto* chart = qobject_cast<DashboardLineGraphWidget*>(widget))
        chart->SetPreferences(mPreferences);
}

std::shared_ptr<meters::Meter> conGraphs::Meter() const
{
    // The top chart answers for the page, as SetMeter gives both charts the same meter.
    return mWidgets[0] ? mWidgets[0]->Meter() : nullptr;
}

void conGraphs::SetMeter(const std::shared_ptr<meters::Meter>& meter)
{
    // Kinds are settled before the meter is handed out, so a chart created here gets it in the
    // loop below. A position without a stored entry keeps its present kind; with no meter, both
    // do.
    if (meter) {
        const QJsonObject& settings = meter->ChartSettings;
        // A value that is not an object reads as an empty one: the frame's default kind.
        if (settings.contains(QStringLiteral("graph0"))) {
            const QJsonObject graph = settings.value(QStringLiteral("graph0")).toObject();
            ChangeChart(0, graph.value(QStringLiteral("chartType")).toString(QStringLiteral("Real Time Chart")), Graph0);
        }
        if (settings.contains(QStringLiteral("graph1"))) {
            const QJsonObject graph = settings.value(QStringLiteral("graph1")).toObject();
            ChangeChart(1, graph.value(QStringLiteral("chartType")).toString(QStringLiteral("Comparison Chart")), Graph1);
        }
    }
    for (DashboardWidget* widget : mWidgets)
        if (widget)
            widget->SetMeter(meter);
    // Set last, because ChangeChart resets the title of a frame whose chart it replaces.
    const QString title = meter ? meter->Name() + QStringLiteral("  ") + meter->TimezoneUTCoffsetTxt() : QString();
    Graph0->SetTitle(title);
    Graph1->SetTitle(title);
}

// Unlike SetMeter with null, this leaves the frames' titles as they are.
void conGraphs::ClearData()
{
    for (DashboardWidget* widget : mWidgets)
        if (widget)
            widget->SetMeter(nullptr);
}

void conGraphs::ChangeChart(int position, const QString& chartType, DashboardWidgetFrame* frame, bool chosenByUser)
{
    DashboardWidget* current = mWidgets[position];
    // Keeps the existing chart when the kind is unchanged, so moving between meters with equal
    // settings builds nothing new.
    if (current && current->ChartType() == chartType)
        return;
    DashboardWidget* widget = nullptr;
    if (chartType == QLatin1String("Real Time Chart"))
        widget = new DashboardLineGraphWidget;
    else if (chartType == QLatin1String("Comparison Chart"))
        widget = new DashboardComparisonChartWidget;
    // An unknown kind leaves the present chart in place.
    if (!widget)
        return;
    // Taken before SetWidget, so the old chart is not touched once the frame has its replacement.
    const auto meter = current ? current->Meter() : nullptr;
    SetWidget(position, widget, frame);
    widget->SetMeter(meter);
    // The user's choice is kept with the meter at once: switching kinds leaves editing, so no
    // later Save would store it.
    if (chosenByUser)
        widget->Save();
    frame->SetTitle();
    UpdateSizes();
}

void conGraphs::SetWidget(int position, DashboardWidget* widget, DashboardWidgetFrame* frame)
{
    mWidgets[position] = widget;
    // Position, save function and preferences are in place before the frame receives the chart.
    widget->Position = position;
    Configure(widget);
    frame->SetWidget(widget);
}

void conGraphs::UpdateSizes()
{
    const int separator = Separator1->height();
    const int free = height() - separator;
    // The odd pixel goes to the top frame: a height of 418 leaves 417 beside the line, split into
    // 209 and 208. Rounding one half up and the other down makes them add up exactly.
    const int top = int(std::ceil(free / 2.0));
    const int bottom = free / 2;
    Graph0->setGeometry(0, 0, width(), top);
    Separator1->setGeometry(0, top, width(), separator);
    Graph1->setGeometry(0, Separator1->y() + separator, width(), bottom);
}

void conGraphs::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateSizes();
}

}  // namespace lumo::ui::main
