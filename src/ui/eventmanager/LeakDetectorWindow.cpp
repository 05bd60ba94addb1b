/*
 * Lays out four captioned values above a four-column list and fills them from a leak detector on
 * request. The constructor puts placeholders in place, and SetMeter and SetLeak then replace
 * texts, colours and rows. The two write to different labels, so they can be called in either
 * order. SetLeak turns what it shows into texts during the call and stores no reference to the
 * detector.
 */
#include "ui/eventmanager/LeakDetectorWindow.h"

#include "events/actions/LeakDetector.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/CrossPlatformControls.h"

#include <QGridLayout>
#include <QLocale>

#include <cmath>

namespace lumo::ui::eventmanager {

using namespace controls::CrossPlatformControls;

namespace {

// The dash stands until the window is filled. Only the text colour of the label's own palette
// changes, and the parent owns the label.
CrossPlatformLabel* ValueLabel(QWidget* parent, const QString& name)
{
    auto* label = new CrossPlatformLabel(QStringLiteral("-"), parent);
    label->setObjectName(name);
    QPalette blue = label->palette();
    blue.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xFF));
    label->setPalette(blue);
    return label;
}

}  // namespace

LeakDetectorWindow::LeakDetectorWindow(QWidget* parent) : WindowMenuWindow(parent)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Leak Detection"));
    auto* body = new QWidget(this);
    auto* grid = new QGridLayout(body);
    grid->setContentsMargins(20, 9, 20, 20);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(0);
    const QStringList captions = {QStringLiteral("Meter:"), QStringLiteral("Period:"), QStringLiteral("Type:"),
                                  QStringLiteral("Leak:")};
    meterDescription = ValueLabel(body, QStringLiteral("meterDescription"));
    period = ValueLabel(body, QStringLiteral("period"));
    leakType = ValueLabel(body, QStringLiteral("leakType"));
    leakDetected = ValueLabel(body, QStringLiteral("leakDetected"));
    // In the same order as the captions, since the loop below pairs the two by index.
    CrossPlatformLabel* const values[] = {meterDescription, period, leakType, leakDetected};
    for (int row = 0; row < 4; ++row) {
        auto* caption = new CrossPlatformLabel(captions[row], body);
        QFont bold = caption->font();
        bold.setBold(true);
        caption->setFont(bold);
        caption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        caption->setFixedSize(58, 20);
        grid->addWidget(caption, row, 0);
        grid->addWidget(values[row], row, 1);
        // Dropping the last character removes the colon, so the value beside "Meter:" is announced
        // as "Meter".
        values[row]->setAccessibleName(captions[row].chopped(1));
    }
    list = new controls::AlternatingListBox(body);
    list->setObjectName(QStringLiteral("list"));
    list->setAccessibleName(QStringLiteral("Pulses"));
    list->SetColumnCount(4);
    list->SetHeadingText(QStringLiteral("Date\tTime\tElapsed\tPulses"));
    list->SetDefaultRowHeight(20);
    list->SetColumnAlignment(2, Qt::AlignCenter);
    list->SetColumnAlignment(3, Qt::AlignCenter);
    // The grid has no vertical spacing, so this 4 pixel spacer in row 4 parts the values from the
    // list in row 5.
    grid->addItem(new QSpacerItem(0, 4), 4, 0);
    grid->addWidget(list, 5, 0, 1, 2);
    // The only row with a stretch factor, so extra window height goes to the list and the value
    // rows stay together.
    grid->setRowStretch(5, 1);
    setCentralWidget(body);
    resize(480, 450);
    setMinimumSize(480, 400);
}

QString LeakDetectorWindow::OneDecimal(double value)
{
    // Rounding comes first, then a zero fraction is dropped: 12.04 gives "12.0" and then "12",
    // while 2.46 gives "2.5". A small negative number such as -0.04 ends up as "-0", which is
    // shown as "0".
    QString text = QString::number(value, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

void LeakDetectorWindow::SetMeter(const QString& name)
{
    meterDescription->setText(name);
    setWindowTitle(QStringLiteral("Leak Detection for ") + name);
}

void LeakDetectorWindow::SetLeak(const events::LeakDetector& detector, const QString& sourceTitle)
{
    const QLocale locale;
    auto dateTime = [&locale](const QDateTime& moment, const QString& between) {
        return locale.toString(moment.date(), QLocale::ShortFormat) + between +
               locale.toString(moment.time(), QLocale::ShortFormat);
    };
    period->setText(dateTime(detector.PeriodStartDate(), QStringLiteral(" ")) + QStringLiteral("  to  ") +
                    dateTime(detector.PeriodEndDate(), QStringLiteral(" ")));
    // Type 0 is the slow leak; any other value reads as the fast one.
    leakType->setText(detector.LeakType() == 0 ? QStringLiteral("Slow leak") : QStringLiteral("Fast leak"));
    QFont font = leakDetected->font();
    QPalette colours = leakDetected->palette();
    // Each case sets text, weight and colour together, so a second call leaves nothing behind from
    // an earlier verdict. A state that is neither a leak nor its absence falls to "N/A".
    switch (detector.LastLeakDetected()) {
    case events::LeakDetector::Leak:
        leakDetected->setText(QStringLiteral("DETECTED!"));
        font.setBold(true);
        colours.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0x00));
        break;
    case events::LeakDetector::NoLeak:
        leakDetected->setText(QStringLiteral("Not detected"));
        font.setBold(false);
        colours.setColor(QPalette::WindowText, QColor(0x00, 0x7F, 0x00));
        break;
    default:
        leakDetected->setText(QStringLiteral("N/A"));
        font.setBold(false);
        colours.setColor(QPalette::WindowText, QColor(0x00, 0x00, 0xFF));
        break;
    }
    leakDetected->setFont(font);
    leakDetected->setPalette(colours);
    list->SetHeadingText(QStringLiteral("Date\tTime\tElapsed\t") + sourceTitle);
    list->DeleteAllRows();
    // The first pulse has none before it, so its elapsed time counts from the start of the period.
    QDateTime previous = detector.PeriodStartDate();
    for (const auto& [time, rise] : detector.Pulses()) {
        // Rounded to whole minutes before formatting, so the elapsed column shows no fraction: 90
        // seconds are 1.5 minutes and read "2 mins", 29 seconds read "0 mins".
        const double minutes = std::round(double(previous.secsTo(time)) / 60.0);
        list->Listbox::AddRow(QStringList{locale.toString(time.date(), QLocale::ShortFormat),
                                          locale.toString(time.time(), QLocale::ShortFormat),
                                          OneDecimal(minutes) + QStringLiteral(" mins"), OneDecimal(rise)});
        previous = time;
    }
    list->AdjustColumnsToFit(-1, 500);
}

}  // namespace lumo::ui::eventmanager
