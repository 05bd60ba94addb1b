/*
 * Returns weekday and month names for a numeric language code from fixed tables. The code is the
 * row number, so a language has to sit in the same row of all three tables, and kLanguageCount has
 * to match the number of filled rows. The lookup functions check the code first and then let Row
 * turn the UTF-8 literals into QString values.
 */
#include "ui/controls/calendar/CalendarLanguageTables.h"

namespace lumo::ui::controls::CalendarLanguageTables {

namespace {

// Sunday first.
constexpr const char* kWeekdays[kLanguageCount][7] = {
    {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"},
    {"Dimanche", "Lundi", "Mardi", "Mercredi", "Jeudi", "Vendredi", "Samedi"},
    {"Söndag", "Måndag", "Tisdag", "Onsdag", "Torsdag", "Fredag", "Lördag"},
    {"Domenica", "Lunedì", "Martedì", "Mercoledì", "Giovedì", "Venerdì", "Sabato"},
    {"Domingo", "Lunes", "Martes", "Miércoles", "Jueves", "Viernes", "Sábado"},
    {"Zondag", "Maandag", "Dinsdag", "Woensdag", "Donderdag", "Vrijdag", "Zaterdag"},
    {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
    {"Sondag", "Maandag", "Dinsdag", "Woensdag", "Donderdag", "Vrydag", "Saterdag"},
    {"Niedziela", "Poniedziałek", "Wtorek", "Środa", "Czwartek", "Piątek", "Sobota"},
    {"Domingo", "Segunda-feira", "Terça-feira", "Quarta-feira", "Quinta-feira", "Sexta-feira", "Sábado"},
};

// Lengths differ by language, "Su" in English but "Dim" in French, so a heading cannot be assumed
// to have two letters.
constexpr const char* kShortWeekdays[kLanguageCount][7] = {
    {"Su", "Mo", "Tu", "We", "Th", "Fr", "Sa"},
    {"Dim", "Lun", "Mar", "Mer", "Jeu", "Ven", "Sam"},
    {"Sön", "Mån", "Tis", "Ons", "Tor", "Fre", "Lör"},
    {"Dom", "Lun", "Mar", "Mer", "Gio", "Ven", "Sab"},
    {"Do", "Lu", "Ma", "Mi", "Ju", "Vi", "Sá"},
    {"Zon", "Maa", "Din", "Woe", "Don", "Vry", "Zat"},
    {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"},
    {"Son", "Maa", "Din", "Woe", "Don", "Vry", "Sat"},
    {"Ni", "Pn", "Wt", "Śr", "Czw", "Pt", "Sob"},
    {"Dom", "Seg", "Ter", "Qua", "Qui", "Sex", "Sab"},
};

// Names within a row must differ from one another: CalendarModel turns a name back into its month
// number by comparing it with these strings, and the first match wins.
constexpr const char* kMonths[kLanguageCount][12] = {
    {"January", "February", "March", "April", "May", "June", "July", "August", "September", "October", "November",
     "December"},
    {"Janvier", "Février", "Mars", "Avril", "Mai", "Juin", "Juillet", "Août", "Septembre", "Octobre", "Novembre",
     "Décembre"},
    {"Januari", "Februari", "Mars", "April", "Maj", "Juni", "Juli", "Augusti", "September", "Oktober", "November",
     "December"},
    {"Gennaio", "Febbraio", "Marzo", "Aprile", "Maggio", "Giugno", "Luglio", "Agosto", "Settembre", "Ottobre",
     "Novembre", "Dicembre"},
    {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre", "Octubre", "Noviembre",
     "Diciembre"},
    {"Januari", "Februari", "Maart", "April", "Mei", "Juni", "Juli", "Augustus", "September", "Oktober", "November",
     "December"},
    {"Januar", "Februar", "März", "April", "Mai", "Juni", "Juli", "August", "September", "Oktober", "November",
     "Dezember"},
    {"Januarie", "Februarie", "Maart", "April", "Mei", "Junie", "Julie", "Augustus", "September", "Oktober",
     "November", "Desember"},
    {"Styczeń", "Luty", "Marzec", "Kwiecień", "Maj", "Czerwiec", "Lipiec", "Sierpień", "Wrzesień", "Październik",
     "Listopad", "Grudzień"},
    {"Janeiro", "Fevereiro", "Março", "Abril", "Maio", "Junho", "Julho", "Agosto", "Setembro", "Outubro", "Novembro",
     "Dezembro"},
};

// N is deduced from the argument, so the same code serves the 7-column and the 12-column tables.
// fromUtf8 is needed for names such as "Środa", which fromLatin1 would garble.
template <std::size_t N>
std::array<QString, N> Row(const char* const (&row)[N])
{
    std::array<QString, N> names;
    for (std::size_t i = 0; i < N; ++i)
        names[i] = QString::fromUtf8(row[i]);
    return names;
}

}  // namespace

// Guards the array indexing below: codes 0 to 9 pass, while -1 and 10 are refused.
bool IsLanguage(qint64 code)
{
    return code >= 0 && code < kLanguageCount;
}

// Code 6 gives the row from "Sonntag" to "Samstag". An unknown code gives seven null strings, so a
// caller that wants to keep its old names has to test IsLanguage first, as CalendarModel does.
std::array<QString, 7> WeekdayNames(qint64 code)
{
    return IsLanguage(code) ? Row(kWeekdays[code]) : std::array<QString, 7>{};
}

std::array<QString, 7> ShortWeekdayNames(qint64 code)
{
    return IsLanguage(code) ? Row(kShortWeekdays[code]) : std::array<QString, 7>{};
}

std::array<QString, 12> MonthNames(qint64 code)
{
    return IsLanguage(code) ? Row(kMonths[code]) : std::array<QString, 12>{};
}

}  // namespace lumo::ui::controls::CalendarLanguageTables
