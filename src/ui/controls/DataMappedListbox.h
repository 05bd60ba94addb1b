#pragma once

#include "ui/controls/DragIntoListbox.h"

#include <QHash>
#include <QMetaType>

#include <memory>
#include <optional>

namespace lumo::core {
class DataObject;
}

namespace lumo::ui::controls {

using DataObjectPtr = std::shared_ptr<core::DataObject>;
using DataObjectList = QList<DataObjectPtr>;

// The row tag of a data-mapped list: the row's object, held weakly.
class DataMappedListboxRow {
public:
    explicit DataMappedListboxRow(const DataObjectPtr& source) { SetSource(source); }
    DataObjectPtr Source() const { return mSource.lock(); }
    void SetSource(const DataObjectPtr& source) { mSource = source; }

private:
    std::weak_ptr<core::DataObject> mSource;
};

using DataMappedListboxRowPtr = std::shared_ptr<DataMappedListboxRow>;

// A hierarchical list whose rows are bound to data objects, one named property per column (a
// Boolean property sets the check box of the column and takes no column of its own). The owner
// supplies the objects of each level through GetObjects and GetFolders; every update reconciles
// the rows in place: new objects get rows, shown ones are rewritten, rows of objects no longer
// supplied go. Expanded folders stay expanded and are refreshed too. The list holds no strong
// reference to any object. Main thread only.
class DataMappedListbox : public DragIntoListbox {
    Q_OBJECT
public:
    struct DataEvents {
        // Unanswered, or no list: the load changes nothing.
        Handler<std::optional<DataObjectList>(const DataObjectPtr& parent)> GetObjects;
        Handler<std::optional<DataObjectList>(const DataObjectPtr& parent)> GetFolders;
        // Non-empty text is shown as it is; empty asks for the default formatting.
        Handler<QString(const QVariant& value, qint64 column)> FormatValue;
        Handler<void()> InitialSelection;
        Handler<void()> Open;
    };

    explicit DataMappedListbox(QWidget* parent = nullptr);
    ~DataMappedListbox() override;

    DataEvents& DataMapEvents() { return mDataEvents; }

    QString PropertyNames() const { return mPropertyNames; }
    void SetPropertyNames(const QString& names);

    virtual void UpdateFromData();
    void Reload();
    void LoadContents(const DataObjectPtr& parent);
    virtual void LoadRow(qint64 row, const DataObjectPtr& object);
    QString GetFormattedValue(const QVariant& value, qint64 column);
    DataObjectPtr ObjectForRow(qint64 row) const;
    qint64 RowForObject(const DataObjectPtr& object) const;
    DataObjectPtr SelectedObject() const;

    // The row binding of a row; null when the row has none.
    DataMappedListboxRowPtr Binding(qint64 row) const;

protected:
    virtual QString FormatValue(const QVariant& value, qint64 column) { return mDataEvents.FormatValue(value, column); }
    void OnExpandRow(qint64 row) override;
    void OnOpen() override;
    bool CompareRows(int row1, int row2, int column, qint64& result) override;

private:
    struct PropertyEntry {
        bool present = false;
        int index = -1;
    };
    DataEvents mDataEvents;
    QString mPropertyNames;
    std::optional<QHash<QString, QVector<PropertyEntry>>> mProperties;
};

}  // namespace lumo::ui::controls

Q_DECLARE_METATYPE(lumo::ui::controls::DataMappedListboxRowPtr)
