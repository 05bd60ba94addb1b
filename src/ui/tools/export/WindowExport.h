#pragma once

#include "ui/tools/export/ExportContainer.h"

#include <QDialog>
#include <QPointer>

class QComboBox;
class QPushButton;
class QScrollArea;

namespace lumo::ui::controls {
class CalendarPopup_Container;
class Listbox;
}

namespace lumo::ui::tools {

class WindowExportProgress;

// File > Export: the user picks meters, value columns, a range of days, one file for all data
// or one per meter, and plain or spreadsheet CSV; Export asks for a folder, names a time-stamped
// export folder in it (made with the first file written) and hands one progress row per file to
// the progress sheet. The window
// stays open for a further export; Cancel closes it. Main thread.
class WindowExport final : public QDialog {
    Q_OBJECT

public:
    explicit WindowExport(QList<ExportContainer::MeterChoice> meters, QWidget* parent = nullptr);
    ~WindowExport() override;

    // Opens the one export window (application-modal, not blocking) in the middle of the main
    // screen, fitted to it, or raises it.
    static WindowExport* Show(QList<ExportContainer::MeterChoice> meters);
    // The window's size for a screen whose usable area is `available`: its design size where that
    // holds it with its frame; else as tall as the area less the frame, its choices scrolling
    // (and the window wider by their scroll bar) above Cancel and Export, which stay.
    void FitTo(const QRect& available);

    // What the controls say now.
    QList<ExportContainer::MeterChoice> ReturnSelectedMeters() const;
    QStringList ReturnSelectedValues() const;
    int ReturnSelectedFormat() const;
    int ReturnSelectedOrganisation() const;
    QDateTime ReturnStartDate() const;
    QDateTime ReturnEndDate() const;

    // The export steps of the Export button; the progress sheet, or null when none was started.
    WindowExportProgress* Export();
    // The database file the rows read (tests); empty: the application database.
    void SetDatabaseFile(const QString& file) { mDatabaseFile = file; }

    controls::Listbox* MetersList() const { return mMeters; }
    controls::Listbox* ValuesList() const { return mValues; }
    QComboBox* FormatPopup() const { return mFormat; }
    QComboBox* OrganisationPopup() const { return mOrganisation; }
    QPushButton* ExportButton() const { return mExportButton; }
    QPushButton* CancelButton() const { return mCancelButton; }
    QScrollArea* ChoicesArea() const { return mChoices; }
    controls::CalendarPopup_Container* StartDateField() const { return mStartDate; }
    controls::CalendarPopup_Container* EndDateField() const { return mEndDate; }

private:
    static constexpr QSize kDesignSize{600, 574};

    QList<ExportContainer::MeterChoice> mMeterChoices;
    QString mDatabaseFile;
    controls::Listbox* mMeters;
    controls::Listbox* mValues;
    controls::CalendarPopup_Container* mStartDate;
    controls::CalendarPopup_Container* mEndDate;
    QComboBox* mOrganisation;
    QComboBox* mFormat;
    QPushButton* mExportButton;
    QPushButton* mCancelButton;
    QScrollArea* mChoices;
};

}  // namespace lumo::ui::tools
