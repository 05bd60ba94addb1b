#pragma once

#include <QString>

namespace lumo::app::help {

class InfoButtonParameters;

// The link notation of help texts: {target|text} in a description is an anchor in the page.
namespace HelpPage {
// Anchors (<a href="target">text</a>) to braces, and back. Searches ignore letter case.
QString EncodeLinks(QString text);
QString DecodeLinks(QString text);
// Escapes a plain text for the page and trims it.
QString XMLify(QString text);
// The page of a help item: plain descriptions escaped with line breaks, HTML ones as written,
// brace links turned into anchors.
QString Build(const InfoButtonParameters& item);
}  // namespace HelpPage

}  // namespace lumo::app::help
