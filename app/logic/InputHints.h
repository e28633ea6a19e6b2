#pragma once

#include <QString>

// What a query input says while its text cannot be right. The request still sends the text as typed:
// the hints only help, they never stop a Download.

// "A DevEUI has 16 hexadecimal digits" unless the text is exactly 16 of them; empty when it is.
QString devEuiHint(const QString& text);
// "MaxPoints is a whole number" unless the text is only digits; empty when it is.
QString maxPointsHint(const QString& text);
