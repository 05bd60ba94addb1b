#include "cloud/NimboDataMonitorWindow.h"

#include "app/shell/App.h"
#include "app/shell/FileSave.h"
#include "app/shell/FileTypes.h"
#include "app/shell/MenuBars.h"
#include "app/shell/MenuDispatcher.h"
#include "core/notify/Notification.h"
#include "core/notify/NotificationCenter.h"
#include "core/notify/Notifications.h"
#include "core/util/Application.h"
#include "meters/Meter.h"
#include "platform/DialogService.h"
#include "platform/gui/WindowPlacement.h"
#include "protocol/CommunicationProtocol.h"
#include "ui/controls/Listbox.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace lumo::cloud {

namespace {

qint64 gNextTransactionNumber = 0;
QPointer<NimboDataMonitorWindow> gInstance;

const QStringList kHeadings = {QStringLiteral("Time"), QStringLiteral("Elapsed (sec)"), QStringLiteral("Event"),
                               QStringLiteral("Meter")};

QString LineEnding()
{
#ifdef Q_OS_WIN
    return QStringLiteral("\r\n");
#else
    return QStringLiteral("\n");
#endif
}

}  // namespace

// The monitor's list: every cell shaded by its row's transaction parity.
class MonitorListbox final : public ui::controls::Listbox {
public:
    using Listbox::Listbox;

protected:
    bool CellBackgroundPaint(QPainter& painter, const QSize& size, int row, int) override
    {
        // A selected row keeps the list's own highlight.
        if (row >= RowCount() || Selected(row))
            return false;
        const bool even = RowTag(row).toLongLong() % 2 == 0;
        painter.fillRect(QRect(QPoint(0, 0), size), even ? QColor(0xDD, 0xDD, 0xDD) : QColor(0xEE, 0xEE, 0xEE));
        return true;
    }
};

void NimboDataMonitorWindow::MonitorData(qint64& transaction, const std::shared_ptr<meters::Meter>& meter,
                                         const QString& text, double elapsedMicroseconds)
{
    if (transaction == 0)
        transaction = ++gNextTransactionNumber;
    MonitorMeter subject;
    if (meter) {
        subject.Known = true;
        subject.Number = meter->Number();
        subject.Name = meter->Name();
    }
    core::NotificationCenterSingleton::NotificationManager().Post(
        std::make_shared<core::Notifications::NimboDataMonitorWindow_MonitorData>(QVariantList{
            QVariant(QDateTime::currentDateTime()), QVariant(elapsedMicroseconds),
            QVariant(protocol::CommunicationProtocol::MaskedUrl(text)), QVariant::fromValue(subject),
            QVariant(transaction)}));
}

qint64 NimboDataMonitorWindow::LastTransactionNumber()
{
    return gNextTransactionNumber;
}

NimboDataMonitorWindow* NimboDataMonitorWindow::Instance()
{
    return gInstance.data();
}

NimboDataMonitorWindow* NimboDataMonitorWindow::Reveal()
{
    if (!gInstance)
        gInstance = new NimboDataMonitorWindow();
    if (!gInstance->isVisible())
        platform::CenterOnMainScreen(*gInstance);
    gInstance->show();
    gInstance->raise();
    gInstance->activateWindow();
    return gInstance.data();
}

NimboDataMonitorWindow::NimboDataMonitorWindow()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("NimboDataMonitorWindow"));
    setWindowTitle(QStringLiteral("Nimbo Data Monitor"));
    setWindowFlags(Qt::Window | Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    resize(600, 400);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    app::CommonMenuBar::Instance().InstallOn(this);

    auto* body = new QWidget(this);
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(12);
    mList = new MonitorListbox(body);
    mList->setObjectName(QStringLiteral("list"));
    mList->setAccessibleName(QStringLiteral("Nimbo traffic"));
    mList->SetColumnCount(4);
    mList->SetHeadingText(kHeadings.join(QLatin1Char('\t')));
    mList->SetHasHeading(true);
    mList->SetColumnWidths(QStringLiteral("100, 90, *, 100"));
    mList->SetDefaultRowHeight(20);
    mList->SetColumnAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
    mList->SetColumnAlignment(1, Qt::AlignHCenter | Qt::AlignVCenter);
    mList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(mList, 1);

    auto* buttons = new QHBoxLayout();
    buttons->setContentsMargins(20, 0, 20, 0);
    mExportDataBtn = new QPushButton(QStringLiteral("Export..."), body);
    mExportDataBtn->setObjectName(QStringLiteral("ExportDataBtn"));
    mExportDataBtn->setFixedWidth(80);
    mClearDataBtn = new QPushButton(QStringLiteral("Clear"), body);
    mClearDataBtn->setObjectName(QStringLiteral("ClearDataBtn"));
    mClearDataBtn->setFixedWidth(80);
    buttons->addWidget(mExportDataBtn);
    buttons->addStretch(1);
    buttons->addWidget(mClearDataBtn);
    layout->addLayout(buttons);
    setCentralWidget(body);
    SetButtonsEnabled(false);

    connect(mExportDataBtn, &QPushButton::clicked, this, [this] { ExportList(); });
    connect(mClearDataBtn, &QPushButton::clicked, this, [this] { ClearData(); });
    app::MenuDispatcher::Instance().SetWindowHandler(this, QStringLiteral("EditCopy"), [this] {
        CopyTheData();
        return true;
    });
    core::NotificationCenterSingleton::NotificationManager()
        .AddReceiver<core::Notifications::NimboDataMonitorWindow_MonitorData>(this);
}

NimboDataMonitorWindow::~NimboDataMonitorWindow()
{
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
}

ui::controls::Listbox& NimboDataMonitorWindow::List()
{
    return *mList;
}

void NimboDataMonitorWindow::closeEvent(QCloseEvent* event)
{
    core::NotificationCenterSingleton::NotificationManager().RemoveReceiver(this);
    if (gInstance == this)
        gInstance = nullptr;
    QMainWindow::closeEvent(event);
}

void NimboDataMonitorWindow::SetButtonsEnabled(bool enabled)
{
    mExportDataBtn->setEnabled(enabled);
    mClearDataBtn->setEnabled(enabled);
}

void NimboDataMonitorWindow::Notify(const core::Notification& notification)
{
    if (!notification.Is<core::Notifications::NimboDataMonitorWindow_MonitorData>())
        return;
    const auto values = notification.Data();
    if (!values || values->size() < 5)
        return;
    const QDateTime when = values->at(0).toDateTime();
    const double elapsed = values->at(1).toDouble();
    const QString text = values->at(2).toString();
    const MonitorMeter meter = values->at(3).value<MonitorMeter>();
    const qint64 transaction = values->at(4).toLongLong();

    // Below the last row of the same transaction; a new transaction starts at the bottom.
    int position = mList->RowCount();
    for (int row = mList->RowCount() - 1; row >= 0; --row) {
        if (mList->RowTag(row).toLongLong() == transaction) {
            position = row + 1;
            break;
        }
    }
    const QString time = QLocale::system().toString(when.toLocalTime().time(), QLocale::LongFormat);
    mList->InsertRow(position, time);
    const int row = mList->LastIndex();
    mList->SetRowTag(row, transaction);
    const double seconds = elapsed * 0.000001;
    mList->SetCell(row, 1, seconds > 0 ? QString::number(seconds, 'f', 2) : QString());
    mList->SetCell(row, 2, text);
    mList->SetCellHelpTag(row, 2, text);
    const QString unknown = QStringLiteral("Unknown");
    mList->SetCell(row, 3, meter.Known ? QString::number(meter.Number) : unknown);
    mList->SetCellHelpTag(row, 3, meter.Known ? meter.Name : unknown);
    mList->SetListIndex(row);
    mList->SetListIndex(-1);
    SetButtonsEnabled(true);
}

QString NimboDataMonitorWindow::CopyText() const
{
    QStringList lines{kHeadings.join(QLatin1Char('\t'))};
    for (int row = 0; row < mList->RowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < 4; ++column) {
            QString cell = mList->Cell(row, column);
            cell.remove(QLatin1Char('\r'));
            cell.remove(QLatin1Char('\n'));
            cells << cell;
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(LineEnding());
}

void NimboDataMonitorWindow::CopyTheData()
{
    QApplication::clipboard()->setText(CopyText());
}

QString NimboDataMonitorWindow::ExportText() const
{
    QString text;
    const core::Application* application = core::App();
    const QString version = application ? application->ShortVersion() : QString();
    if (!version.isEmpty() && app::App::IsBeta(version)) {
#ifdef Q_OS_MACOS
        const QString platform = QStringLiteral("Mac");
#else
        const QString platform = QStringLiteral("Unknown");
#endif
        text += QStringLiteral("Version: ") + version + QStringLiteral(", Platform: ") + platform + LineEnding();
    }
    text += kHeadings.join(QLatin1Char('\t')) + LineEnding();
    for (int row = 0; row < mList->RowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < 4; ++column)
            cells << mList->Cell(row, column);
        text += cells.join(QLatin1Char('\t')) + LineEnding();
    }
    return text;
}

void NimboDataMonitorWindow::ExportList()
{
    platform::FileRequest request;
    request.title = QStringLiteral("Export");
    request.suggestedName = QStringLiteral("NimboData.txt");
    if (const app::FileType* type = app::FileTypes1::Text())
        request.filters << type->NameFilter();
    request.parent = this;
    const QString path = platform::Dialogs().ChooseSaveFile(request);
    if (path.isEmpty())
        return;
    platform::MessageRequest failure;
    failure.message = QStringLiteral("The list could not be exported.");
    app::SaveFileBesideWindow(path, ExportText().toUtf8(), failure);
}

void NimboDataMonitorWindow::ClearData()
{
    mList->DeleteAllRows();
    SetButtonsEnabled(false);
}

}  // namespace lumo::cloud
