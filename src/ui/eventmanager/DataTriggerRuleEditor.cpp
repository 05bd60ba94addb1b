/*
 * Stacks the rows by hand instead of using a layout: Rows holds them in rule order, and a row's
 * top is the margin plus the heights above it, less the scroll bar's value. Whoever changes Rows
 * then calls UpdateScrollbar, which sets the bar's range and visibility and the row width; a
 * changed scroll value calls LayRows to move the rows. Edits in a row arrive through its signals
 * and leave as Modified. Wheel turns and focus changes only set the bar's value and let it do the
 * moving.
 */
#include "ui/eventmanager/DataTriggerRuleEditor.h"

#include "events/DataTriggerCriteria.h"
#include "meters/Meter.h"
#include "ui/eventmanager/DataTriggerCriteriaEditor.h"

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include <cmath>

namespace lumo::ui::eventmanager {

namespace {
constexpr int kMargin = 6;
constexpr int kBarWidth = 15;
constexpr int kWheelLine = 10;  // pixels of one line of a wheel notch
}  // namespace

DataTriggerRuleEditor::DataTriggerRuleEditor(QWidget* parent) : QWidget(parent), ScrollBar1(new QScrollBar(Qt::Vertical, this))
{
    resize(560, 284);
    setAutoFillBackground(true);
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAccessibleName(QStringLiteral("Rules"));
    ScrollBar1->setGeometry(width() - kBarWidth, 0, kBarWidth, height());
    ScrollBar1->setSingleStep(1);
    ScrollBar1->setPageStep(20);
    ScrollBar1->setRange(0, 100);
    ScrollBar1->setTracking(true);
    ScrollBar1->setAccessibleName(QStringLiteral("Scroll rules"));
    connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { LayRows(); });
    // A control of a row that takes the focus (Tab, Shift+Tab, a click) is scrolled into view.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // The signal covers the whole application, so focus outside this editor is ignored, and so
        // is the scroll bar, which is no part of a row.
        if (now && isAncestorOf(now) && now != ScrollBar1)
            ScrollToShow(*now);
    });
}

void DataTriggerRuleEditor::ScrollToShow(const QWidget& control)
{
    const QRect place(control.mapTo(this, QPoint(0, 0)), control.size());
    int value = ScrollBar1->value();
    // Leaves a margin of 6 above the control: a top at -10 moves the value by -16, which puts the
    // top at 6.
    if (place.top() < 0)
        value += place.top() - kMargin;
    else if (place.bottom() >= height())
        value += qMin(place.bottom() - height() + 1 + kMargin, place.top());
    ScrollBar1->setValue(value);
}

DataTriggerRuleEditor::~DataTriggerRuleEditor()
{
    for (DataTriggerCriteriaEditor* row : Rows)
        Detach(row);
}

// Eight rows of 34 and the two margins make 284, which just fits the initial height; a ninth makes
// 318.
int DataTriggerRuleEditor::ContentHeight() const
{
    int height = 2 * kMargin;
    for (const DataTriggerCriteriaEditor* row : Rows)
        height += row->height();
    return height;
}

// Deletion waits for the event loop because the call can come from the row's own Remove signal,
// whose sender must outlive it. Disconnecting first keeps a late signal from reaching this editor.
void DataTriggerRuleEditor::Detach(DataTriggerCriteriaEditor* row)
{
    disconnect(row, nullptr, this, nullptr);
    row->hide();
    row->deleteLater();
}

void DataTriggerRuleEditor::AddRow(const events::DataTriggerCriteria& criterion)
{
    // GetMeter must be set before rows are added, since each new row asks for the meter here.
    const std::shared_ptr<meters::Meter> meter = GetMeter();
    DataTriggerCriteriaEditor* row = DataTriggerCriteriaEditor::Create(meter, criterion);
    if (!row)
        return;
    connect(row, &DataTriggerCriteriaEditor::RemovePressed, this, [this, row] { RowRemovePressed(row); });
    connect(row, &DataTriggerCriteriaEditor::Modified, this, [this, row] { RowModified(row); });
    int top = kMargin - ScrollBar1->value();
    for (const DataTriggerCriteriaEditor* existing : Rows)
        top += existing->height();
    // setParent leaves a widget hidden, so the row has to be shown explicitly below.
    row->setParent(this);
    row->setGeometry(kMargin, top, ScrollBar1->x() - 2 * kMargin, row->height());
    // The row was added last and would lie above the scroll bar where they overlap.
    ScrollBar1->raise();
    Rows.append(row);
    if (isVisible())
        row->show();
    else
        row->setVisible(true);
    emit Modified();
}

void DataTriggerRuleEditor::AddRow()
{
    AddRow(events::DataTriggerCriteria());
    UpdateScrollbar();
}

void DataTriggerRuleEditor::RowModified(DataTriggerCriteriaEditor*) { emit Modified(); }

void DataTriggerRuleEditor::RowRemovePressed(DataTriggerCriteriaEditor* row)
{
    for (qsizetype i = Rows.size() - 1; i >= 0; --i) {
        if (Rows[i] != row)
            continue;
        Detach(row);
        Rows.removeAt(i);
        // The range shrinks first, which may lower the scroll value; LayRows then closes the gap
        // also when the value stayed the same.
        UpdateScrollbar();
        LayRows();
        emit Modified();
        return;
    }
}

std::vector<std::shared_ptr<events::DataTriggerCriteria>> DataTriggerRuleEditor::GetCriteria() const
{
    std::vector<std::shared_ptr<events::DataTriggerCriteria>> criteria;
    for (const DataTriggerCriteriaEditor* row : Rows)
        if (auto criterion = row->GetCriteria())
            criteria.push_back(std::move(criterion));
    return criteria;
}

// Replaces all rows. Null entries are skipped, and Modified goes out once for each rule added, so
// a host that tracks changes hears it during loading too.
void DataTriggerRuleEditor::Setup(const std::vector<std::shared_ptr<events::DataTriggerCriteria>>& criteria)
{
    for (DataTriggerCriteriaEditor* row : Rows)
        Detach(row);
    Rows.clear();
    for (const auto& criterion : criteria)
        if (criterion)
            AddRow(*criterion);
    UpdateScrollbar();
}

void DataTriggerRuleEditor::LayRows()
{
    int top = kMargin - ScrollBar1->value();
    for (DataTriggerCriteriaEditor* row : Rows) {
        row->move(row->x(), top);
        top += row->height();
    }
}

void DataTriggerRuleEditor::UpdateScrollbar()
{
    if (mBackdrop.isNull()) {
        mBackdrop = QImage(qMax(1, width()), qMax(1, height()), QImage::Format_ARGB32);
        mBackdrop.fill(Qt::white);
    }
    const int content = ContentHeight();
    const int available = height();
    // isHidden tells the bar's own state; isVisible would also be false while the editor itself is
    // not on screen.
    const bool wasVisible = !ScrollBar1->isHidden();
    bool changed = false;
    if (available < content) {
        ScrollBar1->setValue(qMin(ScrollBar1->value(), content - available));
        // The maximum is the part that does not fit: 318 of content in 284 gives 34, at which the
        // last row and its margin end at the lower edge.
        ScrollBar1->setMaximum(content - available);
        ScrollBar1->show();
        ScrollBar1->setGeometry(width() - kBarWidth, 0, kBarWidth, height());
        changed = !wasVisible;
    } else {
        ScrollBar1->setValue(0);
        ScrollBar1->setMaximum(0);
        ScrollBar1->hide();
        // Parked at the right edge, since row widths are taken from the bar's x: at width 560 a
        // row gets 560 - 12 = 548 without the bar and 545 - 12 = 533 with it.
        ScrollBar1->setGeometry(width(), 0, kBarWidth, height());
        changed = wasVisible;
    }
    if (changed)
        for (DataTriggerCriteriaEditor* row : Rows)
            row->setGeometry(kMargin, row->y(), ScrollBar1->x() - 2 * kMargin, row->height());
}

void DataTriggerRuleEditor::wheelEvent(QWheelEvent* event)
{
    // A trackpad reports pixels; a wheel reports eighths of a degree, 120 to a notch, and a notch
    // moves the desktop's lines per notch.
    double delta = 0;
    if (!event->pixelDelta().isNull())
        delta = -event->pixelDelta().y();
    else
        delta = -event->angleDelta().y() / 120.0 * QApplication::wheelScrollLines() * kWheelLine;
    ScrollBar1->setValue(ScrollBar1->value() + int(std::lround(delta)));
    event->accept();
}

void DataTriggerRuleEditor::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    UpdateScrollbar();
    // UpdateScrollbar sets the row width only when the bar appears or goes; a plain change of
    // width needs this loop.
    for (DataTriggerCriteriaEditor* row : Rows)
        row->setGeometry(kMargin, row->y(), ScrollBar1->x() - 2 * kMargin, row->height());
}

}  // namespace lumo::ui::eventmanager
