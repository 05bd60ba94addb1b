#pragma once

#include <QString>

namespace lumo::platform {

// The HTML escaping of text: ampersand, less-than, greater-than and the double quote become
// character references, so that the result can stand as element content or inside a quoted
// attribute. Every other character stays as it is (documents declare UTF-8). Any thread.
QString EncodingToHTML(const QString& text);

}  // namespace lumo::platform
