// brimfold-demo-service: a local stand-in for the tracker service, over HTTPS on loopback only.
#include "Certificate.h"
#include "DeviceLog.h"
#include "Protocol.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <httplib.h>
#include <iostream>
#include <mutex>
#include <pthread.h>
#include <sstream>
#include <thread>

namespace {

// Printed by --help or -h, which then exits with status 0.
const char* const kUsage = R"(Usage: brimfold-demo-service [options]

A local stand-in for the tracker service, over HTTPS on 127.0.0.1 only. It answers
"/services/" + operation and "/json/" + operation for GetDeviceLog, SendDownlink and
GetDownlinkStatus, and checks the time part and token of every request.

Options:
  --port N               port to listen on (default 1080; 0 picks a free port)
  --account NAME:PWD     an account the service knows (repeatable; default Teko:demo)
  --dir DIR              folder of the generated key and certificate
                         (default $XDG_STATE_HOME/brimfold-demo-service)
  --cert FILE --key FILE use this certificate and key instead
  --reply FILE           answer every signed request with this file
  --help                 this text

The first line on stdout is the base address, e.g. https://127.0.0.1:1080/services/
)";

// Empty cert and key mean a generated pair is used from dir, or from defaultDir() when dir is
// empty. An empty replyFile means each operation builds its own reply.
struct Options {
    int port = 1080;
    Accounts accounts;
    std::string dir;
    std::string cert;
    std::string key;
    std::string replyFile;
};

// Every option and setup error ends here with status 2, before any socket is opened.
[[noreturn]] void fail(const std::string& message) {
    std::cerr << "brimfold-demo-service: " << message << "\n";
    std::exit(2);
}

// Only used when no --cert is given. XDG_STATE_HOME wins over HOME, and a variable set to an empty
// string counts as unset.
std::string defaultDir() {
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return std::string(state) + "/brimfold-demo-service";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/state/brimfold-demo-service";
    fail("set --dir: neither XDG_STATE_HOME nor HOME is set");
}

Options parseOptions(int argc, char** argv) {
    Options o;
    // Advances i past the value so the loop does not read it as an option. An option given last
    // with no value fails.
    auto value = [&](int& i) -> std::string {
        if (i + 1 >= argc)
            fail(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            std::exit(0);
        } else if (arg == "--port") {
            const std::string v = value(i);
            char* end = nullptr;
            const long port = std::strtol(v.c_str(), &end, 10);
            // The end pointer rejects trailing text ("80x") and the empty check rejects "". A
            // value of 0 later means a free port.
            if (v.empty() || *end || port < 0 || port > 65535)
                fail("--port takes a number from 0 to 65535");
            o.port = int(port);
        } else if (arg == "--account") {
            const std::string v = value(i);
            // Splits at the first colon, so "Acme:a:b" stores password "a:b". An empty name is
            // rejected, but an empty password is accepted. Repeating the same name keeps the last
            // password.
            const size_t colon = v.find(':');
            if (colon == std::string::npos || colon == 0)
                fail("--account takes NAME:PASSWORD");
            o.accounts[v.substr(0, colon)] = v.substr(colon + 1);
        } else if (arg == "--dir") {
            o.dir = value(i);
        } else if (arg == "--cert") {
            o.cert = value(i);
        } else if (arg == "--key") {
            o.key = value(i);
        } else if (arg == "--reply") {
            o.replyFile = value(i);
        } else {
            fail("unknown option " + arg + " (see --help)");
        }
    }
    if (o.cert.empty() != o.key.empty())
        fail("--cert and --key go together");
    // The default account exists only when no --account was given.
    if (o.accounts.empty())
        o.accounts["Teko"] = "demo";
    return o;
}

// Used for every DevEUI: exactly 16 hex digits, in either case.
bool isHex16(const std::string& s) {
    if (s.size() != 16)
        return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

// DevEUIs and payloads are upper-cased, so "70b3..." and "70B3..." reach the same entry and echo
// the same way.
std::string upper(std::string s) {
    for (char& c : s)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Validation failures go back as ordinary JSON bodies. The handler sets no HTTP error status for
// them.
std::string errorJson(const std::string& message) {
    return "{\"Result\":\"Error\",\"Message\":" + jsonString(message) + "}";
}

// The last downlink of each device, kept while the service runs.
class Downlinks {
public:
    // Checks run in order (DevEUI, provider, payload length, payload digits) and the first failure
    // is returned without touching state. A valid send replaces the device's previous entry,
    // restarting it at Queued with a new id.
    std::string send(const QueryParams& q, std::time_t now) {
        const std::string dev = upper(q.get("DevEUI"));
        const std::string payload = q.get("Payload");
        const std::string provider = q.get("Provider");
        if (!isHex16(dev))
            return errorJson("DevEUI must be 16 hexadecimal digits");
        if (provider != "ThingparkKPN" && provider != "Sigfox")
            return errorJson("Unknown provider \"" + provider + "\"; use ThingparkKPN or Sigfox");
        // The provider compared here allows 16 digits (8 bytes); the other allows 102 (51 bytes).
        const size_t maxDigits = provider == "Sigfox" ? 16 : 102;
        // Rejects "" and odd lengths such as "ABC", since a payload is whole bytes.
        if (payload.empty() || payload.size() % 2 != 0 || payload.size() > maxDigits)
            return errorJson("Payload must be an even number of hexadecimal digits, at most " +
                             std::to_string(maxDigits));
        for (char c : payload)
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return errorJson("Payload must be hexadecimal digits");
        // The handler runs on server threads and shares this object, so the map and lastId_ are
        // only touched under the mutex.
        std::lock_guard lock(mutex_);
        Entry& e = entries_[dev];
        e = {++lastId_, upper(payload), provider, now};
        return "{\"Result\":\"OK\",\"DevEUI\":" + jsonString(dev) + describe(e, now) + "}";
    }

    // A device with no send yet gets Result OK with Status None and no downlink fields.
    std::string status(const QueryParams& q, std::time_t now) {
        const std::string dev = upper(q.get("DevEUI"));
        if (!isHex16(dev))
            return errorJson("DevEUI must be 16 hexadecimal digits");
        std::lock_guard lock(mutex_);
        const auto it = entries_.find(dev);
        if (it == entries_.end())
            return "{\"Result\":\"OK\",\"DevEUI\":" + jsonString(dev) + ",\"Status\":\"None\"}";
        return "{\"Result\":\"OK\",\"DevEUI\":" + jsonString(dev) + describe(it->second, now) + "}";
    }

private:
    // The last downlink of one device; queued is the UTC second of the send.
    struct Entry {
        long id = 0;
        std::string payload;
        std::string provider;
        std::time_t queued = 0;
    };
    // Queued, then sent to the network after 10 s, then delivered after 30 s.
    static std::string describe(const Entry& e, std::time_t now) {
        // Queued at 100: age 5 gives Queued, 15 gives Sent, and 30 or more gives Delivered. A
        // negative age reads as Queued. The text starts with a comma so it can follow the DevEUI
        // field.
        const std::time_t age = now - e.queued;
        const char* state = age < 10 ? "Queued" : age < 30 ? "Sent" : "Delivered";
        return ",\"DownlinkID\":" + std::to_string(e.id) + ",\"Payload\":" + jsonString(e.payload) +
               ",\"Provider\":" + jsonString(e.provider) + ",\"Queued\":" + jsonString(formatStamp(e.queued)) +
               ",\"Status\":" + jsonString(state);
    }

    std::mutex mutex_;
    // Keyed by the upper-case DevEUI.
    std::map<std::string, Entry> entries_;
    // Incremented before use, so the first id is 1 and ids rise across all devices.
    long lastId_ = 0;
};

// The owner is the verified company, not a query value. Parameters are checked in order dev,
// from/to, pcnt; the error for dev echoes the raw value.
std::string deviceLog(const QueryParams& q, const std::string& company) {
    DeviceLogParams p;
    p.devEui = upper(q.get("dev"));
    p.ownerName = company;
    if (!isHex16(p.devEui))
        return errorJson("Unknown device \"" + q.get("dev") + "\"");
    if (!parseStamp(q.get("from"), p.from) || !parseStamp(q.get("to"), p.to))
        return errorJson("from and to must be yyyyMMddhhmmss");
    const std::string pcnt = q.get("pcnt");
    char* end = nullptr;
    const long n = std::strtol(pcnt.c_str(), &end, 10);
    if (pcnt.empty() || *end || n < 1)
        return errorJson("pcnt must be a positive number");
    // A huge pcnt is capped, e.g. 5000000 becomes 1000000.
    p.maxPoints = std::min(n, 1'000'000L);
    // Only the exact value "1" switches these on; anything else, including absence, leaves them
    // off.
    p.gpsOnly = q.get("gpsonly") == "1";
    p.extraInfo = q.get("dbg") == "1";
    return deviceLogJson(p);
}

// Read in binary so the reply is sent byte for byte. It runs once at startup, and a missing file
// ends the program.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        fail("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);

    // When both --cert and --key are given they are used as they are. Otherwise ensureCertificate
    // fills in the paths of a pair in the state folder.
    CertificateFiles files{options.cert, options.key};
    if (files.certPath.empty()) {
        std::string error;
        if (!ensureCertificate(options.dir.empty() ? defaultDir() : options.dir, files, error))
            fail(error);
    }
    std::string fixedReply;
    const bool hasFixedReply = !options.replyFile.empty();
    if (hasFixedReply)
        fixedReply = readWholeFile(options.replyFile);
    // A file whose first non-blank character is '{' or '[' is sent as JSON; anything else,
    // including an empty file, is sent as HTML.
    const size_t firstNonBlank = fixedReply.find_first_not_of(" \t\r\n");
    const bool fixedIsJson =
        firstNonBlank != std::string::npos && (fixedReply[firstNonBlank] == '{' || fixedReply[firstNonBlank] == '[');

    // SIGINT and SIGTERM stop the server from a thread of their own.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked in the main thread before the server starts its worker threads, so all later threads
    // inherit the mask. The two signals then stay pending for sigwait in the stopper.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    httplib::SSLServer server(files.certPath.c_str(), files.keyPath.c_str());
    if (!server.is_valid())
        fail("cannot use the certificate " + files.certPath + " with the key " + files.keyPath);
    // Gives each connection 10 seconds to send its request.
    server.set_read_timeout(10, 0);

    Downlinks downlinks;
    server.Get(R"(/(services|json)/([A-Za-z]+))", [&](const httplib::Request& req, httplib::Response& res) {
        const std::string op = req.matches[2];
        // Unknown operations get 404 before any token check.
        if (op != "GetDeviceLog" && op != "SendDownlink" && op != "GetDownlinkStatus") {
            res.status = 404;
            res.set_content("Unknown operation " + op + "\n", "text/plain; charset=utf-8");
            return;
        }
        const size_t q = req.target.find('?');
        // verifyRequest gets the undecoded text after '?', not httplib's parsed parameters, and
        // returns its own decoded params.
        const std::string rawQuery = q == std::string::npos ? std::string() : req.target.substr(q + 1);
        // This one instant is used both for the time check and for the downlink timestamps.
        const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
        const Verification v = verifyRequest(rawQuery, options.accounts, now);
        if (!v.ok) {
            res.status = 403;
            res.set_content(v.reason + "\n", "text/plain; charset=utf-8");
            return;
        }
        // The fixed reply goes out only after verification, for all three operations alike.
        if (hasFixedReply) {
            res.set_content(fixedReply, fixedIsJson ? "application/json; charset=utf-8" : "text/html; charset=utf-8");
            return;
        }
        std::string body;
        if (op == "GetDeviceLog")
            body = deviceLog(v.params, v.company);
        else if (op == "SendDownlink")
            body = downlinks.send(v.params, now);
        else
            body = downlinks.status(v.params, now);
        res.set_content(body, "application/json; charset=utf-8");
    });
    server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
        std::cerr << req.method << " " << req.target << " -> " << res.status << std::endl;
    });

    // With port 0, bind_to_any_port returns the chosen port or a negative value. Otherwise a
    // failed bind becomes -1.
    const int port = options.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                       : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0)
        fail("cannot listen on 127.0.0.1:" + std::to_string(options.port));
    // std::endl flushes, so a process reading stdout gets the base address as soon as the socket
    // is bound.
    std::cout << "https://127.0.0.1:" << port << "/services/" << std::endl;
    std::cerr << "brimfold-demo-service: listening on 127.0.0.1:" << port << "; certificate " << files.certPath
              << " (trust it with BRIMFOLD_CA_FILE)" << std::endl;

    std::thread stopper([&] {
        int signal = 0;
        // Waits for SIGINT or SIGTERM; stop() then makes listen_after_bind return.
        sigwait(&stopSignals, &signal);
        server.stop();
    });
    const bool ok = server.listen_after_bind();
    // The thread is never detached or joined before this point, so this branch always runs.
    if (stopper.joinable()) {
        // The server ended on its own: wake the stopper so it can finish.
        pthread_kill(stopper.native_handle(), SIGTERM);
        stopper.join();
    }
    // Status 0 when listen_after_bind reported success, 1 otherwise.
    return ok ? 0 : 1;
}
