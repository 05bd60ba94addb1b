#pragma once

#include "meters/MeterModule.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace lumo::meters {

// One row of the fixed model table: display name, protocol generation (0, 2 or 3) and the
// number templates (12 characters of digits and '*' for any digit) that the model's meter numbers
// follow. The table is built once on first use and then only read, from any thread; rows are
// shared and read-only.
class MeterModel final {
public:
    MeterModel(QString name, qint64 version, qint64 model);

    QString Name() const { return mName; }
    qint64 Version() const { return mVersion; }
    qint64 Model() const { return mModel; }

    // Appends each template not yet held, in order.
    void AddNumberTemplates(const QStringList& templates);
    void AddNumberTemplate(const QStringList& templates) { AddNumberTemplates(templates); }
    // A copy of the templates in order.
    QStringList NumberTemplates() const { return mTemplates; }
    // Whether the number lies in one of the templates' ranges; numbers below 1000 never do.
    bool ValidateMeterNumber(qint64 number) const;
    bool IsV3() const { return mModel == MeterModule::ModelTravexV3; }
    bool IsV4() const { return mModel == MeterModule::ModelTravexPulseV4; }
    bool IsV5() const { return mModel == MeterModule::ModelTravexHVV5; }
    bool IsZTower() const { return mModel == MeterModule::ModelZTower; }

    // Shared look-ups. Initialize builds the table; every look-up calls it first.
    static void Initialize();
    // The row of that value, or null (7, 8, 14 and values outside the table).
    static std::shared_ptr<const MeterModel> ReturnModel(qint64 model);
    // The row whose templates accept the number, or null.
    static std::shared_ptr<const MeterModel> ModelFromNumber(qint64 number);
    // The value of the row with that name (letter case ignored), or 0.
    static qint64 ModelFromName(const QString& name);
    // Every row, "Unknown" included, in ascending order of value.
    static std::vector<std::shared_ptr<const MeterModel>> ReturnAllModels();

private:
    QString mName;
    qint64 mVersion;
    qint64 mModel;
    QStringList mTemplates;
};

}  // namespace lumo::meters
