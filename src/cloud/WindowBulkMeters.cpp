#include "cloud/WindowBulkMeters.h"

#include "app/help/HelpButton.h"
#include "app/help/InfoButton.h"

#include "meters/Meter.h"
#include "meters/NimboMeter.h"
#include "platform/DialogService.h"
#include "readings/MeterLookup.h"
#include "ui/controls/AlternatingListBox.h"
#include "ui/controls/TabOrder.h"

#include <QFont>
#include <functional>
#include <QLabel>
#include <QPushButton>

namespace lumo::cloud {

// The meter list: a ticked or unticked check box tells the window.
class BulkMeterList final : public ui::controls::AlternatingListBox {
public:
    BulkMeterList(QWidget* parent, std::function<void()> checked)
        : AlternatingListBox(parent), mChecked(std::move(checked))
    {
    }

protected:
    void CellAction(int, int column) override
    {
        if (column == 0 && mChecked)
            mChecked();
    }

private:
    std::function<void()> mChecked;
};

QString WindowBulkMeters::VersionText(const meters::Meter& meter)
{
    if (meter.IsV3())
        return QStringLiteral("V.3");
    if (meter.IsV4())
        return QStringLiteral("V.4");
    return QStringLiteral("V.5");
}

QString WindowBulkMeters::KindText(const meters::Meter& meter)
{
    switch (meter.Type()) {
    case meters::Meter::TypeNimboMeterV2:
        return QStringLiteral("Nimbo V2");
    case meters::Meter::TypeNimboMeterV3:
        return QStringLiteral("Nimbo V3");
    default:
        return QStringLiteral("???");
    }
}

WindowBulkMeters::WindowBulkMeters(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("WindowBulkMeters"));
    setWindowTitle(QStringLiteral("Add Multiple Nimbo Meters"));
    setWindowFlags(Qt::Sheet | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(540, 418);

    auto* heading = new QLabel(QStringLiteral("Add Multiple Nimbo Meters"), this);
    heading->setObjectName(QStringLiteral("Label1"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    heading->setGeometry(20, 20, 455, 20);
    app::help::HelpButton(this, QStringLiteral("info_add_nimbo_meters"), {500, 20, 20, 20});

    mMeterList = new BulkMeterList(this, [this] { UpdateActionButton(); });
    mMeterList->setObjectName(QStringLiteral("MeterList"));
    mMeterList->setAccessibleName(QStringLiteral("Meters to add"));
    mMeterList->setGeometry(20, 46, 500, 320);
    mMeterList->SetColumnCount(5);
    mMeterList->SetHeadingText(QStringLiteral(" \tMeter Name\tVersion\tNimbo Type\tInterval (sec)"));
    mMeterList->SetHasHeading(true);
    mMeterList->SetColumnWidths(QStringLiteral("22, 40%, *, *, *"));
    mMeterList->SetDefaultRowHeight(22);
    mMeterList->SetColumnCheckBox(0, true);
    for (int column = 2; column <= 4; ++column)
        mMeterList->SetColumnAlignment(column, Qt::AlignHCenter | Qt::AlignVCenter);
    mMeterList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mMeterList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont small = mMeterList->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    mMeterList->setFont(small);

    auto* select = new QLabel(QStringLiteral("Select"), this);
    select->setObjectName(QStringLiteral("Label2"));
    select->setGeometry(20, 378, 47, 20);
    auto button = [this](const char* name, const QString& text, int left) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(left, 378, 80, 20);
        b->setAutoDefault(false);
        return b;
    };
    mAllButton = button("AllButton", QStringLiteral("All"), 67);
    mNoneButton = button("NoneButton", QStringLiteral("None"), 158);
    mCancelButton = button("CancelButton", QStringLiteral("Cancel"), 341);
    mActionButton = button("ActionButton", QStringLiteral("OK"), 440);
    mActionButton->setDefault(true);
    mActionButton->setEnabled(false);
    ui::controls::ChainTabOrder({mMeterList, mActionButton, mCancelButton, mAllButton, mNoneButton});

    connect(mAllButton, &QPushButton::clicked, this, [this] { SelectItems(true); });
    connect(mNoneButton, &QPushButton::clicked, this, [this] { SelectItems(false); });
    connect(mActionButton, &QPushButton::clicked, this, [this] {
        Cancelled = false;
        accept();
    });
    connect(mCancelButton, &QPushButton::clicked, this, [this] {
        Cancelled = true;
        reject();
    });
    // Escape (QDialog::reject) is Cancel too.
    connect(this, &QDialog::rejected, this, [this] { Cancelled = true; });
}

WindowBulkMeters::~WindowBulkMeters() = default;

ui::controls::AlternatingListBox& WindowBulkMeters::MeterList() const
{
    return *mMeterList;
}

bool WindowBulkMeters::Setup(const QList<std::shared_ptr<meters::Meter>>& meters)
{
    mMeterList->DeleteAllRows();
    mOffered.clear();
    const auto lookup = readings::InstalledMeterLookup();
    for (const auto& meter : meters) {
        if (!meter || (lookup && lookup->ReturnMeterByMeterNumber(meter->Number())))
            continue;
        mMeterList->AddRow(QString());
        const int row = mMeterList->LastIndex();
        mMeterList->SetCell(row, 1, meter->Name());
        mMeterList->SetCell(row, 2, VersionText(*meter));
        mMeterList->SetCell(row, 3, KindText(*meter));
        mMeterList->SetCell(row, 4, QString::number(meter->TimerInterval()));
        mMeterList->SetRowTag(row, qint64(mOffered.size()));
        mMeterList->SetCellCheck(row, 0, false);
        mOffered.push_back(meter);
    }
    mMeterList->SetColumnSortDirection(1, 1);
    mMeterList->SortRows(1);
    UpdateActionButton();
    return mMeterList->RowCount() > 0;
}

QList<std::shared_ptr<meters::Meter>> WindowBulkMeters::SelectedMeters() const
{
    QList<std::shared_ptr<meters::Meter>> chosen;
    for (int row = 0; row < mMeterList->RowCount(); ++row) {
        if (!mMeterList->CellCheck(row, 0))
            continue;
        const qint64 index = mMeterList->RowTag(row).toLongLong();
        if (index >= 0 && index < qint64(mOffered.size()))
            chosen.append(mOffered[std::size_t(index)]);
    }
    return chosen;
}

void WindowBulkMeters::SelectItems(bool tick)
{
    for (int row = 0; row < mMeterList->RowCount(); ++row)
        mMeterList->SetCellCheck(row, 0, tick);
    UpdateActionButton();
}

void WindowBulkMeters::UpdateActionButton()
{
    int ticked = 0;
    for (int row = 0; row < mMeterList->RowCount(); ++row)
        ticked += mMeterList->CellCheck(row, 0) ? 1 : 0;
    mActionButton->setEnabled(ticked >= 1);
}

QList<std::shared_ptr<meters::Meter>> WindowBulkMeters::ShowNimboMeters(
    QWidget* parent, const QList<std::shared_ptr<meters::NimboMeter>>& meters)
{
    QList<std::shared_ptr<meters::Meter>> offered;
    for (const auto& meter : meters)
        offered.append(meter);
    QList<std::shared_ptr<meters::Meter>> result;
    WindowBulkMeters window(parent);
    if (window.Setup(offered)) {
        platform::Dialogs().RunSheet(&window);
        if (!window.Cancelled && window.result() == QDialog::Accepted)
            result = window.SelectedMeters();
        return result;
    }
    platform::MessageRequest request;
    request.message = QStringLiteral("No Meters");
    request.explanation = QStringLiteral("No meters were found for the API key, or all meters have already been added.");
    request.parent = parent;
    request.sheet = true;
    platform::Dialogs().ShowMessage(request);
    return result;
}

}  // namespace lumo::cloud
