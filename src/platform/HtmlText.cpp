#include "platform/HtmlText.h"

namespace lumo::platform {

QString EncodingToHTML(const QString& text)
{
    return text.toHtmlEscaped();
}

}  // namespace lumo::platform
