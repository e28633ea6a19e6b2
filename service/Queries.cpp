/*
 * Builds the query texts the service operations are sent as, by joining fixed parameter names with
 * the caller's values in a fixed order. The device log query has two forms: one ends at the
 * request's end, the other at a given 14-digit stamp, so that older pages can be asked for. It
 * also holds the filter for payload keystrokes.
 */
#include "Queries.h"

#include "Conversions.h"

QString queryStamp(DateTime t) {
    // Joins the date part and the time part with nothing between them, giving the 14 digits the
    // query expects.
    return DatetoStr(t, QStringLiteral("yyyyMMdd")) + TimeToStr(t, QStringLiteral("hhmmss"));
}

QString deviceLogQuery(const DeviceLogRequest& r) {
    return deviceLogQuery(r, queryStamp(r.end));
}

QString deviceLogQuery(const DeviceLogRequest& r, const QString& toStamp) {
    // maxPoints is a QString and goes in unchanged, so a non-numeric entry reaches the service as
    // typed.
    return QStringLiteral("GetDeviceLog?Company=") + r.company + QStringLiteral("&dev=") + r.devEui +
           QStringLiteral("&from=") + queryStamp(r.start) + QStringLiteral("&to=") + toStamp +
           QStringLiteral("&pcnt=") + r.maxPoints + QStringLiteral("&gpsonly=") +
           BoolToStr(r.gpsOnly, QStringLiteral("1"), QStringLiteral("0")) + QStringLiteral("&dbg=") +
           BoolToStr(r.extraInfo, QStringLiteral("1"), QStringLiteral("0"));
}

QString sendDownlinkQuery(const QString& company, const QString& devEui, const QString& payload,
                          const QString& provider) {
    return QStringLiteral("SendDownlink?Company=") + company + QStringLiteral("&DevEUI=") + devEui +
           QStringLiteral("&Payload=") + payload + QStringLiteral("&Provider=") + provider;
}

QString downlinkStatusQuery(const QString& company, const QString& devEui) {
    return QStringLiteral("GetDownlinkStatus?Company=") + company + QStringLiteral("&DevEUI=") + devEui;
}

QChar filterPayloadKey(QChar key) {
    char16_t c = key.unicode();
    // Lowercase is folded first, so 'f' passes as 'F' by the range test below.
    if (c >= u'a' && c <= u'z')
        c = char16_t(c - u'a' + u'A');
    // Control characters (below 32, such as backspace) pass unchanged; '-' or 'g' fold or fall
    // through to the character 0.
    if (c < 32 || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z'))
        return QChar(c);
    return QChar(0);
}
