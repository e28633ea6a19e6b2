#pragma once

#include "Types.h"

#include <QChar>
#include <QString>

// The query texts of the service operations. Values go in exactly as given: not trimmed, not
// validated, not escaped; signing removes control characters and replaces blanks later.

struct DeviceLogRequest {
    QString company;
    QString devEui;
    DateTime start = 0; // local time, as shown
    DateTime end = 0;
    QString maxPoints; // sent as typed
    bool gpsOnly = false;
    bool extraInfo = false;
};

// "GetDeviceLog?Company=...&dev=...&from=yyyyMMddhhmmss&to=...&pcnt=...&gpsonly=0|1&dbg=0|1"
QString deviceLogQuery(const DeviceLogRequest& request);
// The same query with "&to=" followed by toStamp (14 digits) instead of the request's end: a page of
// the window that ends at the oldest message received so far.
QString deviceLogQuery(const DeviceLogRequest& request, const QString& toStamp);
// A date-time as the query's 14 digits (yyyyMMddhhmmss).
QString queryStamp(DateTime t);
// "SendDownlink?Company=...&DevEUI=...&Payload=...&Provider=..."
QString sendDownlinkQuery(const QString& company, const QString& devEui, const QString& payload,
                          const QString& provider);
// "GetDownlinkStatus?Company=...&DevEUI=..."
QString downlinkStatusQuery(const QString& company, const QString& devEui);

// A character typed into the payload: a-z become A-Z; control characters, 0-9 and A-Z pass;
// anything else is swallowed (returned as the character 0).
QChar filterPayloadKey(QChar key);

// The two radio network providers, the first being the default.
inline const QString kProviderThingpark = QStringLiteral("ThingparkKPN");
inline const QString kProviderSigfox = QStringLiteral("Sigfox");
