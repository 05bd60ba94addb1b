#include "ui/tools/export/WindowExport.h"

#include "app/help/HelpButton.h"
#include "app/help/InfoButton.h"

#include "core/util/Clock.h"
#include "platform/DialogService.h"
#include "preferences/AppPreferences.h"
#include "preferences/FolderItem.h"
#include "preferences/NativePreferenceKeys.h"
#include "preferences/Preferences.h"
#include "preferences/Settings.h"
#include "readings/MeterData.h"
#include "ui/controls/TabOrder.h"
#include "ui/controls/calendar/CalendarPopup_Container.h"
#include "ui/controls/pickers/DateDigitPicker_Container.h"
#include "ui/controls/pickers/DatePicker.h"
#include "ui/tools/export/ExportPlan.h"
#include "ui/tools/export/WindowExportProgress.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace lumo::ui::tools {

namespace {

constexpr int kKeyRole = Qt::UserRole + 1;

QTreeWidget* MakeList(QWidget* parent, const QStringList& headings)
{
    auto* list = new QTreeWidget(parent);
    list->setColumnCount(int(headings.size()));
    list->setHeaderLabels(headings);
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->header()->setSectionsMovable(false);
    list->header()->setSectionResizeMode(QHeaderView::Fixed);
    QFont small = list->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    list->setFont(small);
    return list;
}

QPushButton* MakeButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setAutoDefault(false);
    return button;
}

QFrame* MakeSeparator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    return line;
}

}  // namespace

WindowExport::WindowExport(QList<ExportContainer::MeterChoice> meters, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mMeterChoices(std::move(meters)),
      mMeters(MakeList(this, {QStringLiteral("Meters")})),
      mValues(MakeList(this, {QStringLiteral(" "), QStringLiteral("Values")})),
      mStartDate(new controls::CalendarPopup_Container(this)),
      mEndDate(new controls::CalendarPopup_Container(this)),
      mOrganisation(new QComboBox(this)),
      mFormat(new QComboBox(this)),
      mExportButton(new QPushButton(QStringLiteral("Export"), this)),
      mCancelButton(MakeButton(QStringLiteral("Cancel"), this))
{
    setWindowTitle(QStringLiteral("Export..."));
    setFixedSize(600, 574);

    // Meters: every meter, checked.
    for (int i = 0; i < mMeterChoices.size(); ++i) {
        auto* row = new QTreeWidgetItem(mMeters, {mMeterChoices[i].Name});
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Checked);
        row->setData(0, kKeyRole, i);
    }
    // Values: every key of the catalogue, "Computer Date" shown as "Reading Date", checked.
    mValues->setColumnWidth(0, 24);
    for (const QString& key : readings::MeterData::AllKeysUnique()) {
        const QString text =
            key.compare(QStringLiteral("Computer Date"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Reading Date") : key;
        auto* row = new QTreeWidgetItem(mValues, {QString(), text});
        row->setData(0, Qt::AccessibleTextRole, text); // the check box reads as what it ticks
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Checked);
        row->setData(0, kKeyRole, key);
    }

    const QDateTime now = core::Clock::System().Now().toLocalTime();
    mStartDate->SetSelectedDate(now.addMonths(-1));
    mEndDate->SetSelectedDate(now);
    mStartDate->setAccessibleName(QStringLiteral("Start Date"));
    mEndDate->setAccessibleName(QStringLiteral("End Date"));
    for (auto* field : {mStartDate, mEndDate}) {
        field->calDatePicker()->setAccessibleName(field->accessibleName());
        field->calDatePicker()->DatePicker1()->setAccessibleName(field->accessibleName());
    }

    mOrganisation->addItem(QStringLiteral("One File For All Data"), ExportPlan::OneFileForAllData);
    mOrganisation->addItem(QStringLiteral("One File For Each Meter"), ExportPlan::OneFileForEachMeter);
    mOrganisation->setCurrentIndex(0);
    mFormat->addItem(QStringLiteral("CSV"));
    mFormat->addItem(QStringLiteral("Excel CSV"));
    const qint64 stored = preferences::NativePreferenceKeys::DefaultExportFormat.Get(preferences::NativeStore());
    mFormat->setCurrentIndex(stored == 1 ? 1 : 0);
    connect(mFormat, &QComboBox::currentIndexChanged, this, [this] {
        preferences::NativePreferenceKeys::DefaultExportFormat.Set(preferences::NativeStore(), ReturnSelectedFormat());
    });

    auto* metersCheckAll = MakeButton(QStringLiteral("Check All"), this);
    auto* metersUncheckAll = MakeButton(QStringLiteral("Uncheck All"), this);
    auto* valuesCheckAll = MakeButton(QStringLiteral("Check All"), this);
    auto* valuesUncheckAll = MakeButton(QStringLiteral("Uncheck All"), this);
    // Two of each text: a screen reader is told which list each one checks.
    metersCheckAll->setAccessibleName(QStringLiteral("Check all meters"));
    metersUncheckAll->setAccessibleName(QStringLiteral("Uncheck all meters"));
    valuesCheckAll->setAccessibleName(QStringLiteral("Check all values"));
    valuesUncheckAll->setAccessibleName(QStringLiteral("Uncheck all values"));
    mMeters->setAccessibleName(QStringLiteral("Meters"));
    mValues->setAccessibleName(QStringLiteral("Values"));
    connect(metersCheckAll, &QPushButton::clicked, this, [this] { CheckAll(mMeters, true); });
    connect(metersUncheckAll, &QPushButton::clicked, this, [this] { CheckAll(mMeters, false); });
    connect(valuesCheckAll, &QPushButton::clicked, this, [this] { CheckAll(mValues, true); });
    connect(valuesUncheckAll, &QPushButton::clicked, this, [this] { CheckAll(mValues, false); });
    mExportButton->setDefault(true);
    connect(mExportButton, &QPushButton::clicked, this, [this] { Export(); });
    connect(mCancelButton, &QPushButton::clicked, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 20, 20, 15);
    layout->addWidget(mMeters, 130);
    auto* meterButtons = new QHBoxLayout;
    meterButtons->addWidget(metersCheckAll);
    meterButtons->addWidget(metersUncheckAll);
    meterButtons->addStretch();
    layout->addLayout(meterButtons);
    layout->addWidget(mValues, 197);
    auto* valueButtons = new QHBoxLayout;
    valueButtons->addWidget(valuesCheckAll);
    valueButtons->addWidget(valuesUncheckAll);
    valueButtons->addStretch();
    layout->addLayout(valueButtons);
    layout->addWidget(MakeSeparator(this));
    auto* grid = new QGridLayout;
    auto label = [this](const QString& text) {
        auto* l = new QLabel(text, this);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    grid->addWidget(label(QStringLiteral("Start Date:")), 0, 0);
    grid->addWidget(mStartDate, 0, 1);
    QLabel* organisation = label(QStringLiteral("Organization:"));
    organisation->setBuddy(mOrganisation);
    grid->addWidget(organisation, 0, 2);
    grid->addWidget(mOrganisation, 0, 3);
    grid->addWidget(label(QStringLiteral("End Date:")), 1, 0);
    grid->addWidget(mEndDate, 1, 1);
    QLabel* format = label(QStringLiteral("Format:"));
    format->setBuddy(mFormat);
    grid->addWidget(format, 1, 2);
    grid->addWidget(mFormat, 1, 3);
    layout->addLayout(grid);
    layout->addWidget(MakeSeparator(this));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(app::help::HelpButton(this, QStringLiteral("info_export_dlg")));
    buttons->addStretch();
    buttons->addWidget(mCancelButton);
    buttons->addWidget(mExportButton);
    layout->addLayout(buttons);

    controls::ChainTabOrder({mMeters, mValues, mExportButton, mStartDate->calDatePicker(),
                             mStartDate->btnShowCalPopup(), mEndDate->calDatePicker(),
                             mEndDate->btnShowCalPopup()});
}

WindowExport::~WindowExport() = default;

WindowExport* WindowExport::Show(QList<ExportContainer::MeterChoice> meters)
{
    static QPointer<WindowExport> shared;
    if (!shared) {
        shared = new WindowExport(std::move(meters));
        shared->setAttribute(Qt::WA_DeleteOnClose);
        shared->setWindowModality(Qt::ApplicationModal);
    }
    shared->show();
    shared->raise();
    shared->activateWindow();
    return shared;
}

void WindowExport::CheckAll(QTreeWidget* list, bool checked)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

QList<ExportContainer::MeterChoice> WindowExport::ReturnSelectedMeters() const
{
    QList<ExportContainer::MeterChoice> chosen;
    for (int i = 0; i < mMeters->topLevelItemCount(); ++i) {
        const auto* row = mMeters->topLevelItem(i);
        if (row->checkState(0) == Qt::Checked)
            chosen << mMeterChoices.value(row->data(0, kKeyRole).toInt());
    }
    return chosen;
}

QStringList WindowExport::ReturnSelectedValues() const
{
    QStringList keys{QStringLiteral("Meter Number")};
    for (int i = 0; i < mValues->topLevelItemCount(); ++i) {
        const auto* row = mValues->topLevelItem(i);
        const QString key = row->data(0, kKeyRole).toString();
        if (row->checkState(0) == Qt::Checked && !keys.contains(key))
            keys << key;
    }
    return keys;
}

int WindowExport::ReturnSelectedFormat() const
{
    return mFormat->currentIndex() == 1 ? 1 : 0;
}

int WindowExport::ReturnSelectedOrganisation() const
{
    return mOrganisation->currentData().toInt();
}

QDateTime WindowExport::ReturnStartDate() const
{
    return mStartDate->SelectedDate().value_or(QDateTime());
}

QDateTime WindowExport::ReturnEndDate() const
{
    return mEndDate->SelectedDate().value_or(QDateTime());
}

WindowExportProgress* WindowExport::Export()
{
    auto& store = preferences::NativeStore();
    preferences::Settings settings(store);
    platform::FileRequest request;
    request.title = QStringLiteral("Choose a folder for the export");
    const auto stored = settings.WindowExportFolderItem();
    request.initialFolder = stored ? stored->Path()
                                   : QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    request.parent = this;
    request.sheet = true;
    const QString chosen = platform::Dialogs().ChooseFolder(request);
    if (chosen.isEmpty())
        return nullptr;
    settings.SetWindowExportFolderItem(preferences::FolderItem(chosen));

    const ExportPlan plan = ExportPlan::Make(chosen, core::Clock::System().Now(), ReturnSelectedMeters(),
                                             ReturnSelectedOrganisation());
    // The folder is made with the first file written, so that an export that writes nothing (or
    // is cut short before) leaves none; here it is only tried, so that a folder that cannot be
    // made is told before anything runs.
    const bool existed = QFileInfo(plan.Folder).isDir();
    if (!QDir().mkpath(plan.Folder)) {
        platform::MessageRequest failure;
        failure.message = QStringLiteral("The export folder could not be created");
        failure.explanation = plan.Folder;
        failure.icon = platform::DialogIcon::Caution;
        failure.parent = this;
        platform::Dialogs().ShowMessage(failure);
        return nullptr;
    }
    if (!existed)
        QDir().rmdir(plan.Folder);
    const QStringList keys = ReturnSelectedValues();
    const int format = ReturnSelectedFormat();
    auto* progress = new WindowExportProgress(this);
    for (const auto& file : plan.Files) {
        auto* row = new ExportContainer(file.Path, file.Meters, keys, ReturnStartDate(), ReturnEndDate(), format);
        if (!mDatabaseFile.isEmpty())
            row->SetDatabaseFile(mDatabaseFile);
        progress->AddContainer(row);
    }
    progress->show();
    progress->Start(plan.Folder);
    return progress;
}

}  // namespace lumo::ui::tools
