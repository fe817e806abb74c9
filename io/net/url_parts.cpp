/*
 * Converts URL text for the HTTP/FTP transfer code. EncodeUrl runs first on the script's URL.
 * ParseUrl then splits the result into scheme, default port, credentials, host, port, path and FTP
 * type, once per request. DecodePercent is applied only to the credentials ParseUrl extracts, and
 * ResolveRedirect turns a Location value into the next URL to parse. The functions keep no state;
 * each writes only its output argument or return value.
 */
#include "io/net/url_parts.h"

#include <cctype>
#include <cstring>

#include "errors/errors.h"

namespace {

// True for bytes below 33 or above 122 (space, controls, "{|}~" and every byte from 128) and for
// the listed punctuation. A zero byte is caught by the first test, so strchr never matches the
// list's terminator.
bool NeedsEncoding(unsigned char c) {
    if (c < 33 || c > 122) return true;
    return strchr("\"<>%\\^[]`+$,", c) != nullptr;
}

// Answers -1 for anything that is not a hexadecimal digit; callers test for a negative value.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only s is folded to lower case, so prefix must be written in lower case.
bool StartsWithNoCase(const std::string &s, const char *prefix) {
    size_t n = strlen(prefix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; i++)
        if (tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
    return true;
}

} // namespace

// Plain mode escapes every byte that needs it, in lower-case hex: "a b" becomes "a%20b".
// Already-encoded mode copies text as it is and unescapes only what needs no escape: "%41" becomes
// "A", while "%20" stays as written. The reserve covers the worst case, where every byte triples.
int EncodeUrl(const std::string &in, bool alreadyEncoded, std::string &out) {
    static const char kHex[] = "0123456789abcdef";
    out.clear();
    out.reserve(in.size() * 3);
    for (size_t i = 0; i < in.size(); i++) {
        auto c = static_cast<unsigned char>(in[i]);
        if (alreadyEncoded) {
            if (c == '%') {
                // The bounds tests turn a "%" near the end of the text, such as in "ab%4", into a
                // usage error instead of a read past the end.
                int hi = i + 1 < in.size() ? HexValue(in[i + 1]) : -1;
                int lo = i + 2 < in.size() ? HexValue(in[i + 2]) : -1;
                if (hi < 0 || lo < 0) return ERR_WRONGUSAGE;
                auto decoded = static_cast<unsigned char>(hi * 16 + lo);
                if (NeedsEncoding(decoded)) {
                    // The escape is copied as written, so its hex case is kept.
                    out.append(in, i, 3);
                } else {
                    out.push_back(static_cast<char>(decoded));
                }
                i += 2;
            } else {
                out.push_back(static_cast<char>(c));
            }
            continue;
        }
        if (NeedsEncoding(c)) {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return 0;
}

// Escapes that are not a "%" followed by two hex digits are copied literally: "%41" gives "A",
// while "%zz" and a trailing "%4" stay unchanged.
std::string DecodePercent(const std::string &in) {
    std::string out;
    for (size_t i = 0; i < in.size(); i++) {
        if (in[i] == '%' && i + 2 < in.size() + 0 && HexValue(in[i + 1]) >= 0 && HexValue(in[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(in[i + 1]) * 16 + HexValue(in[i + 2])));
            i += 2;
        } else {
            out.push_back(in[i]);
        }
    }
    return out;
}

int ParseUrl(const std::string &url, bool ssl, cxUrlParts &out) {
    out = cxUrlParts{};
    size_t rest;
    if (StartsWithNoCase(url, "http://")) {
        out.scheme = "http://";
        out.port = 80;
        rest = 7;
        if (ssl) {
            // A network adapter learns that it must encrypt from the scheme
            // of the host text it is handed: "http://" would read as plain.
            out.scheme = "https://";
            out.secure = out.sslUpgraded = true;
            out.port = 443;
        }
    } else if (StartsWithNoCase(url, "https://")) {
        out.scheme = "https://";
        out.secure = true;
        out.port = 443;
        rest = 8;
    } else if (StartsWithNoCase(url, "ftp://")) {
        out.scheme = "ftp://";
        out.ftp = true;
        out.port = 21;
        rest = 6;
        if (ssl) out.secure = out.sslUpgraded = true;
    } else if (StartsWithNoCase(url, "ftps://")) {
        out.scheme = "ftps://";
        out.ftp = true;
        out.secure = true;
        out.port = 21;
        rest = 7;
    } else {
        return ERR_UNKPROTOCOL;
    }
    size_t slash = url.find('/', rest);
    out.serverPart = url.substr(rest, slash == std::string::npos ? std::string::npos : slash - rest);
    out.path = slash == std::string::npos ? "/" : url.substr(slash);
    std::string hostPart = out.serverPart;
    // The last "@" ends the credentials and the first ":" ends the user, so "u:p@x@h" gives user
    // "u" and password "p@x". A colon at position 0 means an empty user.
    size_t at = hostPart.rfind('@');
    if (at != std::string::npos) {
        size_t colon = hostPart.find(':');
        if (colon == std::string::npos || colon > at || colon == 0) return ERR_BADURL;
        std::string user = hostPart.substr(0, colon);
        std::string password = hostPart.substr(colon + 1, at - colon - 1);
        if (password.empty() || user.size() > 255 || password.size() > 255) return ERR_BADURL;
        // the URL was percent-encoded as a whole; the server wants the
        // credentials as the user typed them
        out.user = DecodePercent(user);
        out.password = DecodePercent(password);
        out.hasCredentials = true;
        hostPart = hostPart.substr(at + 1);
    } else if (!hostPart.empty() && hostPart[0] == ':') {
        return ERR_BADURL;
    }
    size_t colon = hostPart.find(':');
    if (colon != std::string::npos) {
        std::string port = hostPart.substr(colon + 1);
        // The port must start with a digit. The running value is checked against 65535 on each
        // digit, so a long digit string cannot overflow it.
        if (port.empty() || !isdigit(static_cast<unsigned char>(port[0]))) return ERR_BADURL;
        long value = 0;
        for (char c : port) {
            if (!isdigit(static_cast<unsigned char>(c))) break;
            value = value * 10 + (c - '0');
            if (value > 65535) return ERR_BADURL;
        }
        out.port = static_cast<int>(value);
        hostPart.resize(colon);
    }
    if (hostPart.empty()) return ERR_BADURL;
    out.host = hostPart;
    // For "/f.txt;type=i", n-7 is where ";type=" starts and the last character is the type: path
    // becomes "/f.txt" and ftpType 'i'. The minimum size of 8 leaves at least one character before
    // the suffix.
    if (out.ftp && out.path.size() >= 8) {
        size_t n = out.path.size();
        if (out.path.compare(n - 7, 6, ";type=") == 0) {
            char t = static_cast<char>(tolower(static_cast<unsigned char>(out.path[n - 1])));
            if (t != 'a' && t != 'i') return ERR_BADURL;
            out.ftpType = t;
            out.path.resize(n - 7);
        }
    }
    return 0;
}

std::string ResolveRedirect(const std::string &current, const std::string &location) {
    if (location.find("://") != std::string::npos) return location;
    size_t scheme = current.find("://");
    size_t pathStart = scheme == std::string::npos ? std::string::npos : current.find('/', scheme + 3);
    std::string origin = pathStart == std::string::npos ? current : current.substr(0, pathStart);
    if (!location.empty() && location[0] == '/') return origin + location;
    std::string path = pathStart == std::string::npos ? "/" : current.substr(pathStart);
    size_t query = path.find_first_of("?#");
    if (query != std::string::npos) path.resize(query);
    size_t lastSlash = path.rfind('/');
    // The path always starts with "/", so lastSlash is always found and the folder keeps its
    // trailing slash.
    return origin + path.substr(0, lastSlash + 1) + location;
}
