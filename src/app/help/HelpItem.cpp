/*
 * Holds one help item and moves it between memory and its XML element. All fields change through
 * setters that raise a changed mark only when the value really differs, and that mark is what
 * later decides whether the store needs saving. Constructors and FromElement() use the same
 * setters, so they clear the mark at the end to start an item as unchanged. Save() and
 * FromElement() must agree on the element names and on the "{empty}" marker.
 */
#include "app/help/HelpItem.h"

#include "core/util/XmlHelpers.h"

#include <libxml/tree.h>

namespace lumo::app::help {

namespace {
// Texts that differ only in letter case count as equal: with "Relay" stored, "relay" leaves both
// the member and the mark as they are.
void SetText(QString& member, const QString& value, bool& changed)
{
    if (member.compare(value, Qt::CaseInsensitive) == 0)
        return;
    member = value;
    changed = true;
}

// Undoes what AppendChild() writes: an empty subject is saved as "{empty}" and comes back empty. A
// text that really consists of that word is therefore read as empty too.
QString ReadText(const _xmlNode* child)
{
    const QString text = core::XMLExtensions::TextValue(child, {}).trimmed();
    return text.compare(QLatin1String("{empty}"), Qt::CaseInsensitive) == 0 ? QString() : text;
}

// The leading decimal number of a text, cut toward zero; 0 when it does not begin with one.
qint64 LeadingNumber(const QString& text)
{
    const QString trimmed = text.trimmed();
    int end = 0;
    if (end < trimmed.size() && (trimmed[end] == u'-' || trimmed[end] == u'+'))
        ++end;
    while (end < trimmed.size() && (trimmed[end].isDigit() || trimmed[end] == u'.'))
        ++end;
    // "1.9 wide" is cut to "1.9" and gives 1, and "-2.5" gives -2. A run such as "1.2.3" is no
    // number as a whole and gives 0.
    bool ok = false;
    const double value = trimmed.left(end).toDouble(&ok);
    return ok ? static_cast<qint64>(value) : 0;
}

void AppendChild(_xmlNode* element, const char* name, const QString& value)
{
    const QString trimmed = value.trimmed();
    core::XMLExtensions::AppendElement(element, QString::fromLatin1(name),
                                       trimmed.isEmpty() ? QStringLiteral("{empty}") : trimmed);
}
}  // namespace

InfoButtonParameters::InfoButtonParameters(const QString& id)
{
    SetID(id);
    SetEnabled(true);
    mChanged = false;
}

// The copy starts unmarked even when `other` is marked, so its mark tells only of changes made to
// the copy.
InfoButtonParameters::InfoButtonParameters(const InfoButtonParameters& other)
{
    SetID(other.mID);
    SetDescription(other.mDescription);
    SetSubject(other.mSubject);
    SetWindowSize(other.mWindowSize);
    SetEnabled(other.mEnabled);
    mChanged = false;
}

InfoButtonParameters InfoButtonParameters::FromElement(const _xmlNode* element)
{
    InfoButtonParameters item;
    if (!element)
        return item;
    // An item is enabled unless its element says otherwise; an enabled element with any text but
    // "Yes", in any letter case, turns it off. That text is not trimmed.
    item.SetEnabled(true);
    for (const _xmlNode* child = element->children; child; child = child->next) {
        if (child->type != XML_ELEMENT_NODE)
            continue;
        // Lower-casing accepts element names in any case. Unknown elements are skipped, and a
        // missing one leaves its field at the starting value.
        const QString name = core::XMLExtensions::Name(child).toLower();
        if (name == QLatin1String("id"))
            item.SetID(ReadText(child));
        else if (name == QLatin1String("subject"))
            item.SetSubject(ReadText(child));
        else if (name == QLatin1String("description"))
            item.SetDescription(ReadText(child));
        else if (name == QLatin1String("windowsize"))
            item.SetWindowSize(LeadingNumber(core::XMLExtensions::TextValue(child, {})));
        else if (name == QLatin1String("enabled"))
            item.SetEnabled(core::XMLExtensions::TextValue(child, {}).compare(QLatin1String("Yes"),
                                                                               Qt::CaseInsensitive) == 0);
    }
    item.mChanged = false;
    return item;
}

void InfoButtonParameters::SetID(const QString& value) { SetText(mID, value, mChanged); }
void InfoButtonParameters::SetSubject(const QString& value) { SetText(mSubject, value, mChanged); }
void InfoButtonParameters::SetDescription(const QString& value) { SetText(mDescription, value, mChanged); }

// Any number is kept, also one outside the three sizes the editor offers; the editor checks the
// range when it shows the item.
void InfoButtonParameters::SetWindowSize(qint64 value)
{
    if (mWindowSize != value) {
        mWindowSize = value;
        mChanged = true;
    }
}

void InfoButtonParameters::SetEnabled(bool value)
{
    if (mEnabled != value) {
        mEnabled = value;
        mChanged = true;
    }
}

// Writes every field, also empty or unchanged ones, and leaves the changed mark alone.
void InfoButtonParameters::Save(_xmlNode* element) const
{
    AppendChild(element, "id", mID);
    AppendChild(element, "subject", mSubject);
    AppendChild(element, "description", mDescription);
    core::XMLExtensions::AppendElement(element, QStringLiteral("windowsize"), QString::number(mWindowSize));
    core::XMLExtensions::AppendElement(element, QStringLiteral("enabled"),
                                       mEnabled ? QStringLiteral("Yes") : QStringLiteral("No"));
}

}  // namespace lumo::app::help
