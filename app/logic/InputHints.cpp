#include "InputHints.h"

#include <algorithm>

namespace {
bool AllOf(const QString& text, bool (*ok)(QChar)) {
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), ok);
}
bool IsHexDigit(QChar c) {
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}
bool IsDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}
} // namespace

QString DevEuiHint(const QString& text) {
    return text.size() == 16 && AllOf(text, IsHexDigit) ? QString()
                                                        : QStringLiteral("A DevEUI has 16 hexadecimal digits");
}

QString MaxPointsHint(const QString& text) {
    return AllOf(text, IsDigit) ? QString() : QStringLiteral("MaxPoints is a whole number");
}
