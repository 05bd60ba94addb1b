#pragma once

#include "readings/PinSubstitutions.h"

#include <QList>
#include <QString>

#include <map>
#include <memory>
#include <utility>

namespace lumo::ztower {

// The settings of one pin key: the user's name for it, a linear scaling with units, or the
// raw device number. Shared by reference within one set.
class Substitution {
public:
    Substitution() = default;
    explicit Substitution(const QString& text) { setSerialised(text); }
    Substitution(const QString& keyName, const QString& translatedName, bool scaled, double multiplier,
                 double offset, const QString& units, bool showRaw);

    double scale(double x) const { return x * multiplier + offset; }
    double unscale(double x) const { return (x - offset) / multiplier; }
    bool isDefault() const;
    // Fields joined by "$$": key, name[, multiplier, offset, units], show-raw flag. Texts are
    // written as they are; only a text that would not read back so (one holding "$$" or "||",
    // ending in "$" or "\", or holding "\" before "\", "$" or "|") is written with a "\" before
    // each of its "$", "|" and "\".
    QString serialised() const;
    void setSerialised(const QString& text);

    QString keyName;
    double multiplier = 0;
    double offset = 0;
    bool scaled = false;
    bool showRaw = false;
    QString translatedName;
    QString units;
};

// One zTower meter's pin names, units and scaling: twenty default pin entries, the compound
// counter and timer keys titled after their pin, and the text stored in the meter's
// "Substitutions" column (only entries that differ from their defaults). Built and changed on
// the main thread; once handed out as a const set it is only read, from any thread.
class NameAndScaleSubstitution final : public readings::PinSubstitutions {
public:
    explicit NameAndScaleSubstitution(const QString& text = {});
    NameAndScaleSubstitution(const NameAndScaleSubstitution& other);
    NameAndScaleSubstitution& operator=(const NameAndScaleSubstitution&) = delete;

    QString FormattedForKey(const QString& key, double value, quint32 raw, int decimals,
                            core::NumberPattern::SeparatorMode mode) const override;
    QString UnitsForKey(const QString& key) const override;
    QString TitleForKey(const QString& key) const override;
    bool IsScaledForKey(const QString& key) const override;
    bool ShowRawForKey(const QString& key) const override;
    QString KeyForTitle(const QString& title) const;
    double ScaleForKey(const QString& key, double value, quint32 raw) const override;
    double UnScaleForKey(const QString& key, double value) const override;

    // The entries sorted by key; the set's own (changing one changes the set).
    QList<std::shared_ptr<Substitution>> substitutions() const;
    // Stores a copy of each entry under its key.
    void setSubstitutions(const QList<std::shared_ptr<Substitution>>& entries);
    QString serialised() const;
    // Merges a stored text into the set.
    void setSerialised(const QString& text);

private:
    std::shared_ptr<Substitution> Entry(const QString& key) const;

    std::map<QString, std::shared_ptr<Substitution>> names;
    std::map<QString, std::pair<QString, QString>> suffixes;
};

}  // namespace lumo::ztower
