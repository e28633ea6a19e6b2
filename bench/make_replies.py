#!/usr/bin/env python3
"""Writes realistic device-log replies for the benchmarks: a few device fields and a "Logs" array of
message records with about 20 fields each, some nested objects, some null or 0 positions and some
non-ASCII text. The output is deterministic for a given record count.

    bench/make_replies.py [--out DIR] COUNT...     (default DIR: bench/data, COUNT: 1000 100000 1000000)
"""

import argparse
import os
import random
import sys

NOTES = ["Position update", "Heartbeat", "Motion start", "Motion stop", "Geofence exit",
         "Geofence entry", "Low battery", "Button pressed", "Temperature alarm", "Tamper"]
GATEWAYS = [("GW-0001", "Dak Centrum"), ("GW-0002", "Zuidas Tower"), ("GW-0003", "Müllerstraße 12"),
            ("GW-0004", "Bâtiment Nord"), ("GW-0005", "Haven Oost"), ("GW-0006", "Køge Bugt"),
            ("GW-0007", "Station Zwolle"), ("GW-0008", "Škoda Hal 3")]
OPERATORS = ["KPN", "Sigfox", "TTN", "Helium"]


def record(rng, i, base_minutes):
    minutes = base_minutes + i * 5
    day, rest = divmod(minutes, 24 * 60)
    hour, minute = divmod(rest, 60)
    stamp = "2026-%02d-%02d %02d:%02d:%02d" % (1 + (day // 28) % 12, 1 + day % 28, hour, minute, rng.randrange(60))
    no_fix = rng.random() < 0.08
    lat = "0" if no_fix else "%.6f" % (52.0 + rng.random())
    lon = "null" if no_fix and rng.random() < 0.5 else ("0" if no_fix else "%.6f" % (4.5 + rng.random() * 2))
    gw_id, gw_name = rng.choice(GATEWAYS)
    payload = "".join(rng.choice("0123456789ABCDEF") for _ in range(rng.choice((16, 22, 24))))
    fields = [
        ("MsgID", str(1000000 + i)),
        ("StationDT", '"%s"' % stamp),
        ("MsgType", str(rng.choice((1, 2, 2, 2, 3)))),
        ("Rssi", str(-rng.randrange(60, 125))),
        ("Snr", "%.1f" % (rng.random() * 20 - 7)),
        ("SF", str(rng.randrange(7, 13))),
        ("Lat", lat),
        ("Lon", lon),
        ("Alt", str(rng.randrange(0, 80))),
        ("Hdop", "%.1f" % (0.6 + rng.random() * 3)),
        ("Sats", str(rng.randrange(0, 13))),
        ("Speed", str(rng.randrange(0, 90))),
        ("Battery", "%.2f" % (3.3 + rng.random() * 0.9)),
        ("Temp", "%.1f" % (rng.random() * 35 - 5)),
        ("FCnt", str(i % 65536)),
        ("Payload", '"%s"' % payload),
        ("Gateway", '{"Id":"%s","Name":"%s","Operator":"%s"}' % (gw_id, gw_name, rng.choice(OPERATORS))),
        ("Flags", '{"Gps":%s,"Moving":%s}' % (("false" if no_fix else "true"), rng.choice(("true", "false")))),
        ("Msg", '"%s"' % rng.choice(NOTES)),
    ]
    if rng.random() < 0.1:
        fields.append(("Comment", '"Gebäude \\"B\\", 2e étage"'))
    return "{" + ",".join('"%s":%s' % kv for kv in fields) + "}"


def write_reply(path, count):
    rng = random.Random(count)
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write('{"_DevEUI":"0004A30B001C2D3E","DevName":"Tracker Noord 7","DevDesc":"Vrachtwagen '
                  'Zuid-Holland","DevOwnerName":"Teko Logística","Count":%d,"Logs":[\n' % count)
        chunk = []
        for i in range(count):
            chunk.append(record(rng, i, 0))
            if len(chunk) == 10000:
                out.write(",\n".join(chunk))
                chunk = []
                if i + 1 < count:
                    out.write(",\n")
        if chunk:
            out.write(",\n".join(chunk))
        out.write("\n]}\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "data"))
    parser.add_argument("counts", nargs="*", type=int, default=[1000, 100000, 1000000])
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for count in args.counts:
        path = os.path.join(args.out, "reply-%d.json" % count)
        write_reply(path, count)
        print("%s: %d bytes" % (path, os.path.getsize(path)), file=sys.stderr)


if __name__ == "__main__":
    main()
