#pragma once

#include <QString>
#include <QStringList>

namespace lumo::meters {
class Meter;
}

namespace lumo::ui::tools {

// What the hex inspector hands on: the export file's text and name, and the problem report's
// text. The log is taken as the window holds it; the frames in it carry no password (the protocol
// layer masks it before posting a frame).
class HexLogReport final {
public:
    // "Meter " + number + " Hex Log.txt".
    static QString DefaultFileName(const meters::Meter& meter);
    // The file the save dialog suggests in `folder`: the default name, or "... Hex Log N.txt" with
    // the first N that is free.
    static QString SuggestedExportFile(const QString& folder, const meters::Meter& meter);
    // The meter's detail lines, an empty line, then the log as it is; lines joined by line feeds.
    static QString ExportText(const meters::Meter& meter, const QString& log);
    // The problem report: version, operating system and, with a meter, its details, read interval,
    // latest reading, an empty line and the log.
    static QString ProblemReport(const QString& version, const QString& osVersion, const meters::Meter* meter,
                                 const QString& log);
    // The bit rate shown for a serial rate code: 8 "9600" ... 15 "230400"; another code shows the
    // rate the serial layer uses for it.
    static QString BaudText(qint64 code);
};

} // namespace lumo::ui::tools
