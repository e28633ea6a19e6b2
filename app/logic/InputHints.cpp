/*
 * Returns a hint for a query input whose text has the wrong form, or an empty string once the form
 * fits.
 */
#include "InputHints.h"

#include <algorithm>

namespace {
bool allOf(const QString& text, bool (*ok)(QChar)) {
    // Empty text counts as failing, which std::all_of alone would accept.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), ok);
}
bool isHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool isDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
} // namespace

QString devEuiHint(const QString& text) {
    return text.size() == 16 && allOf(text, isHexDigit) ? QString()
                                                        : QStringLiteral("A DevEUI has 16 hexadecimal digits");
}

QString maxPointsHint(const QString& text) {
    return allOf(text, isDigit) ? QString() : QStringLiteral("MaxPoints is a whole number");
}
