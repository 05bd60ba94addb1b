/*
 * Builds the window in which an export is set up and turns its ticks, dates and pop-ups into one
 * progress row per output file. The constructor fills the controls and the Return methods read
 * them back; row tags link a list row to its meter or value key, whatever text the row shows. Show
 * keeps one shared window and refits it before it appears. Export asks for a folder, has
 * ExportPlan name the files, tries whether the export folder can be made, and hands the rows to
 * the progress sheet, which runs them from then on.
 */
#include "ui/tools/export/WindowExport.h"

#include "app/help/HelpButton.h"
#include "app/help/InfoButton.h"

#include "core/util/Clock.h"
#include "platform/DialogService.h"
#include "platform/gui/WindowPlacement.h"
#include "preferences/AppPreferences.h"
#include "preferences/FolderItem.h"
#include "preferences/NativePreferenceKeys.h"
#include "preferences/Preferences.h"
#include "preferences/Settings.h"
#include "readings/MeterData.h"
#include "ui/controls/Listbox.h"
#include "ui/controls/ListboxExtensions.h"
#include "ui/controls/ScreenUtilities.h"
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
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <algorithm>

namespace lumo::ui::tools {

namespace {

// A list of the window: a heading row, check boxes in column 0, rows 22 points high in the small
// font, columns of fixed widths (`widths` as Listbox::SetColumnWidths takes them), a vertical
// scroll bar and no horizontal one.
controls::Listbox* MakeList(QWidget* parent, const QStringList& headings, const QString& widths)
{
    auto* list = new controls::Listbox(parent);
    list->SetColumnCount(int(headings.size()));
    list->SetHeadingText(headings.join(u'\t'));
    list->SetColumnWidths(widths);
    list->SetColumnCheckBox(0, true);
    list->SetDefaultRowHeight(22);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->header()->setSectionResizeMode(QHeaderView::Fixed);
    QFont small = list->font();
    // Scaled from the list's own font rather than set to a fixed size: 13 points become 11.05.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    list->setFont(small);
    return list;
}

QPushButton* MakeButton(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // A push button in a dialog is auto-default unless told otherwise, and would take Return from
    // Export while it holds the focus.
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
      mMeters(MakeList(this, {QStringLiteral("Meters")}, QStringLiteral("*"))),
      mValues(MakeList(this, {QStringLiteral(" "), QStringLiteral("Values")}, QStringLiteral("24, *"))),
      mStartDate(new controls::CalendarPopup_Container(this)),
      mEndDate(new controls::CalendarPopup_Container(this)),
      mOrganisation(new QComboBox(this)),
      mFormat(new QComboBox(this)),
      mExportButton(new QPushButton(QStringLiteral("Export"), this)),
      mCancelButton(MakeButton(QStringLiteral("Cancel"), this)), mChoices(new QScrollArea(this))
{
    setWindowTitle(QStringLiteral("Export..."));

    // Meters: every meter, checked; a row's tag is its place among the choices.
    for (int i = 0; i < mMeterChoices.size(); ++i) {
        // AddRow comes first, since LastIndex then names the row just added, which is the one to
        // tag.
        mMeters->AddRow({mMeterChoices[i].Name});
        mMeters->SetRowTag(mMeters->LastIndex(), i);
    }
    controls::ListboxExtensions::CheckAll(*mMeters, 0);
    // Values: every key of the catalogue, "Computer Date" shown as "Reading Date", checked; a row's
    // tag is its key. The box, alone in its cell, reads as the value it ticks.
    for (const QString& key : readings::MeterData::AllKeysUnique()) {
        // Only the shown text changes. The tag set below stays "Computer Date", the catalogue's
        // name, and that is what ReturnSelectedValues hands to the export.
        const QString text =
            key.compare(QStringLiteral("Computer Date"), Qt::CaseInsensitive) == 0 ? QStringLiteral("Reading Date") : key;
        mValues->AddRow({QString(), text});
        mValues->SetRowTag(mValues->LastIndex(), key);
    }
    controls::ListboxExtensions::CheckAll(*mValues, 0);

    const QDateTime now = core::Clock::System().Now().toLocalTime();
    // addMonths keeps to the length of the month: on 31 March the range starts on the last day of
    // February.
    mStartDate->SetSelectedDate(now.addMonths(-1));
    mEndDate->SetSelectedDate(now);
    mStartDate->setAccessibleName(QStringLiteral("Start Date"));
    mEndDate->setAccessibleName(QStringLiteral("End Date"));
    // The name is repeated on the inner pickers because the keyboard focus goes to them, not to
    // the container around them.
    for (auto* field : {mStartDate, mEndDate}) {
        field->calDatePicker()->setAccessibleName(field->accessibleName());
        field->calDatePicker()->DatePicker1()->setAccessibleName(field->accessibleName());
    }

    // The tag travels as item data and ReturnSelectedOrganisation reads it back, so the order of
    // these two items is free. The format items below carry no data: their order must match
    // ExportContainer::Formats.
    mOrganisation->addItem(QStringLiteral("One File For All Data"), ExportPlan::OneFileForAllData);
    mOrganisation->addItem(QStringLiteral("One File For Each Meter"), ExportPlan::OneFileForEachMeter);
    mOrganisation->setCurrentIndex(0);
    mFormat->addItem(QStringLiteral("CSV"));
    mFormat->addItem(QStringLiteral("Excel CSV"));
    const qint64 stored = preferences::NativePreferenceKeys::DefaultExportFormat.Get(preferences::NativeStore());
    // Any stored number other than 1 selects plain CSV, so a 7 in the preferences gives index 0.
    mFormat->setCurrentIndex(stored == 1 ? 1 : 0);
    // Connected only after the stored format is selected. Adding the first item already moves the
    // index from -1 to 0, and a connection made before that would write 0 over the user's stored
    // choice before it is read.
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
    using controls::ListboxExtensions::CheckAll;
    using controls::ListboxExtensions::UncheckAll;
    connect(metersCheckAll, &QPushButton::clicked, this, [this] { CheckAll(*mMeters, 0); });
    connect(metersUncheckAll, &QPushButton::clicked, this, [this] { UncheckAll(*mMeters, 0); });
    connect(valuesCheckAll, &QPushButton::clicked, this, [this] { CheckAll(*mValues, 0); });
    connect(valuesUncheckAll, &QPushButton::clicked, this, [this] { UncheckAll(*mValues, 0); });
    mExportButton->setDefault(true);
    connect(mExportButton, &QPushButton::clicked, this, [this] { Export(); });
    connect(mCancelButton, &QPushButton::clicked, this, &QDialog::reject);

    // The lists and the choices scroll where the screen is shorter than the window's design
    // height; the band of Help, Cancel and Export below them stays in the window.
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("ExportChoices"));
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(15, 20, 20, 0);
    // The lists were created as children of the window; adding them to this layout moves them
    // under the body, so that they scroll with it. The numbers are stretch factors: 327 points of
    // height split into 130 and 197, as far as the lists' least sizes allow.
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
    layout->addWidget(MakeSeparator(body));
    auto* grid = new QGridLayout;
    auto label = [body](const QString& text) {
        auto* l = new QLabel(text, body);
        l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return l;
    };
    grid->addWidget(label(QStringLiteral("Start Date:")), 0, 0);
    grid->addWidget(mStartDate, 0, 1);
    QLabel* organisation = label(QStringLiteral("Organization:"));
    // Gives the pop-up its name for a screen reader, as no accessible name is set on it.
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
    // The scroll area takes ownership of the body, which was created without a parent.
    mChoices->setWidget(body);
    // The body follows the width and height of the area, but never below its minimum height; under
    // that, the area scrolls.
    mChoices->setWidgetResizable(true);
    mChoices->setFrameShape(QFrame::NoFrame);
    mChoices->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    mChoices->setAccessibleName(QStringLiteral("Export choices"));
    mChoices->setFocusPolicy(Qt::NoFocus); // Tab goes to the choices, which scroll into view

    auto* band = new QWidget(this);
    auto* bandLayout = new QVBoxLayout(band);
    bandLayout->setContentsMargins(15, 0, 20, 15);
    bandLayout->addWidget(MakeSeparator(band));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(app::help::HelpButton(band, QStringLiteral("info_export_dlg")));
    buttons->addStretch();
    buttons->addWidget(mCancelButton);
    buttons->addWidget(mExportButton);
    bandLayout->addLayout(buttons);

    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    // The same gap as inside the body, so the band looks like the next row of one layout.
    window->setSpacing(layout->spacing());
    window->addWidget(mChoices);
    window->addWidget(band);
    // The choices' least height is what they take at the window's design size.
    body->setMinimumHeight(kDesignSize.height() - band->sizeHint().height() - window->spacing());
    // With a band 60 high and a gap of 6, the minimum set above is 574 - 60 - 6 = 508 points, so a
    // lower window scrolls the choices instead of squeezing the lists. Show fits again, since the
    // screen may differ by then.
    FitTo(controls::ScreenUtilities::MainScreenArea());

    // Tab goes from the lists straight to Export and then through the dates, each digit picker
    // before its calendar button.
    controls::ChainTabOrder({mMeters, mValues, mExportButton, mStartDate->calDatePicker(),
                             mStartDate->btnShowCalPopup(), mEndDate->calDatePicker(),
                             mEndDate->btnShowCalPopup()});
}

WindowExport::~WindowExport() = default;

void WindowExport::FitTo(const QRect& available)
{
    // A fixed size keeps the user from resizing the window, so it changes only through another
    // call of this method.
    setFixedSize(controls::ScreenUtilities::FittedDesignSize(*this, kDesignSize, available, mChoices));
}

WindowExport* WindowExport::Show(QList<ExportContainer::MeterChoice> meters)
{
    // Becomes null by itself when the window is deleted on closing, so the next call builds a new
    // one. While a window exists, the meters passed in are ignored and it keeps its own list and
    // ticks.
    static QPointer<WindowExport> shared;
    if (!shared) {
        shared = new WindowExport(std::move(meters));
        shared->setAttribute(Qt::WA_DeleteOnClose);
        shared->setWindowModality(Qt::ApplicationModal);
    }
    // A window already on screen is only raised, so it stays where the user moved it. Fitting
    // comes before centring, which depends on the final size.
    if (!shared->isVisible()) {
        shared->FitTo(controls::ScreenUtilities::MainScreenArea());
        platform::CenterOnMainScreen(*shared);
        platform::KeepAboveTheBlockedWindow(*shared);
    }
    shared->show();
    shared->raise();
    shared->activateWindow();
    return shared;
}

QList<ExportContainer::MeterChoice> WindowExport::ReturnSelectedMeters() const
{
    QList<ExportContainer::MeterChoice> chosen;
    // The ticks count, not the highlighted rows. The tag leads back to the full choice: with rows
    // 0 and 2 ticked, choices 0 and 2 are returned in row order. No tick gives an empty list.
    for (int row = 0; row < mMeters->RowCount(); ++row)
        if (mMeters->CellCheck(row, 0))
            chosen << mMeterChoices.value(mMeters->RowTag(row).toInt());
    return chosen;
}

QStringList WindowExport::ReturnSelectedValues() const
{
    // The meter number is the first column whatever is ticked. If the catalogue lists it too, the
    // test below keeps it from appearing twice: ticking it and "Reading Date" gives "Meter
    // Number", "Computer Date".
    QStringList keys{QStringLiteral("Meter Number")};
    for (int row = 0; row < mValues->RowCount(); ++row) {
        const QString key = mValues->RowTag(row).toString();
        if (mValues->CellCheck(row, 0) && !keys.contains(key))
            keys << key;
    }
    return keys;
}

int WindowExport::ReturnSelectedFormat() const
{
    // The index doubles as the format number of ExportContainer::Formats; no selection (-1) counts
    // as plain CSV.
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
    // An empty answer ends the export before the remembered folder is touched.
    if (chosen.isEmpty())
        return nullptr;
    // Remembers the folder the user chose, not the time-stamped one inside it, so the next export
    // starts beside this one and not within it.
    settings.SetWindowExportFolderItem(preferences::FolderItem(chosen));

    // The clock is read once, after the folder was chosen, and every path of the plan rests on
    // that one time.
    const ExportPlan plan = ExportPlan::Make(chosen, core::Clock::System().Now(), ReturnSelectedMeters(),
                                             ReturnSelectedOrganisation());
    // The folder is made with the first file written, so that an export that writes nothing (or
    // is cut short before) leaves none; here it is only tried, so that a folder that cannot be
    // made is told before anything runs.
    const bool existed = QFileInfo(plan.Folder).isDir();
    // mkpath also makes missing parent folders and succeeds when the folder is already there.
    if (!QDir().mkpath(plan.Folder)) {
        platform::MessageRequest failure;
        failure.message = QStringLiteral("The export folder could not be created");
        failure.explanation = plan.Folder;
        failure.icon = platform::DialogIcon::Caution;
        failure.parent = this;
        platform::Dialogs().ShowMessage(failure);
        return nullptr;
    }
    // A folder that was there before the try is left alone, as when a second export falls in the
    // same second and so gets the same name. rmdir removes only an empty folder.
    if (!existed)
        QDir().rmdir(plan.Folder);
    const QStringList keys = ReturnSelectedValues();
    const int format = ReturnSelectedFormat();
    // The sheet is a child of this window and deletes itself after its rows have ended, so the
    // returned pointer must not be kept beyond that.
    auto* progress = new WindowExportProgress(this);
    for (const auto& file : plan.Files) {
        // Created without a parent; AddContainer makes the sheet its parent.
        auto* row = new ExportContainer(file.Path, file.Meters, keys, ReturnStartDate(), ReturnEndDate(), format);
        if (!mDatabaseFile.isEmpty())
            row->SetDatabaseFile(mDatabaseFile);
        progress->AddContainer(row);
    }
    // Shown before Start, because with no meter ticked there is no row and Start closes the sheet
    // at once; showing it afterwards would bring back a sheet already due for deletion. The rows
    // must all be added by now, since the sheet closes as soon as those it knows have finished. It
    // gets the folder so that it can remove it if it is empty at the end.
    progress->show();
    progress->Start(plan.Folder);
    return progress;
}

}  // namespace lumo::ui::tools
