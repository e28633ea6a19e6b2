#pragma once

#include <ctime>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The query parameters of one request, in order, values percent-decoded; names match without case.
class QueryParams {
public:
    static QueryParams Parse(std::string_view rawQuery);
    bool has(std::string_view name) const;
    std::string get(std::string_view name) const; // empty when absent

private:
    std::vector<std::pair<std::string, std::string>> items_;
};

std::string percentDecode(std::string_view text);
// UTF-8 to Windows-1252; a character without a Windows-1252 byte becomes "?".
std::string utf8ToCp1252(std::string_view utf8);
std::string sha256Hex(std::string_view bytes);

// Company name (compared without case) -> password (UTF-8).
using Accounts = std::map<std::string, std::string>;

struct Verification {
    bool ok = false;
    std::string reason; // the short text of the 403 reply
    std::string company;
    QueryParams params;
};

// Checks the "&Time=...&Token=..." tail of a raw query: the company is known, the token is the
// lower-case hex SHA-256 of the parameters (time part included, percent-decoded as UTF-8) and the
// company's password, both in Windows-1252, and the time part lies within 5 minutes of now (UTC).
Verification verifyRequest(std::string_view rawQuery, const Accounts& accounts, std::time_t nowUtc);

// Case-insensitive lookup of an account.
const std::string* findPassword(const Accounts& accounts, const std::string& company, std::string* canonical = nullptr);

// "yyyy-MM-ddThh:mm:ssUTC" or "yyyyMMddhhmmss" as seconds since 1970 (the fields read as UTC); false when malformed.
bool parseTimePart(const std::string& text, std::time_t& out);
bool parseStamp(const std::string& text, std::time_t& out);
