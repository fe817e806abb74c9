// cxapplet: writes an applet file whose main chunk is assembled from a
// cxasm source, with the plug-ins its .require directives name, and optional
// info strings, version, identifier, declared objects, linked files and
// fonts, labels and include runs.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/applet-writer/applet_writer.h"
#include "tools/cxasm/asm_text.h"

namespace {

// Usage prints this text after its own message, so every command-line error ends with the full
// option list.
const char kUsage[] =
    "usage: cxapplet SOURCE.cxs -o OUTPUT.cxa [options]\n"
    "  --packed                 packed applet (the info block is packed)\n"
    "  --pack-code              pack the main chunk's section\n"
    "  --big-endian             assemble a big-endian chunk\n"
    "  --info N=TEXT            info string N (1..6)\n"
    "  --version MAJOR.MINOR    the compiler version the applet claims\n"
    "  --identifier ID          the applet's identifier\n"
    "  --item KIND,ID[,NAME]    a declared object (kind 21: a display)\n"
    "  --tag KEY=VALUE          a tag of the last --item: a number when VALUE\n"
    "                           is one, else a string\n"
    "  --tag-string KEY=VALUE   a string tag, also for digits\n"
    "  --file NAME=PATH         link the file at PATH as NAME\n"
    "  --font NAME=PATH         link the font file at PATH as NAME\n"
    "  --label NAME=POSITION    a label of the script at an instruction index\n"
    "                           of the main chunk\n"
    "  --label NAME             the source's top-level label NAME\n"
    "  --include FILE,FIRST,COUNT,OWNFIRST\n"
    "                           lines FIRST.. of the source came from FILE\n";

// Failures after the command line has been read (unreadable files, assembly errors, a failed
// write) exit with status 1. Usage errors exit with 2, so a caller can tell the two apart.
[[noreturn]] void Fail(const std::string &message) {
    fprintf(stderr, "cxapplet: %s\n", message.c_str());
    exit(1);
}

[[noreturn]] void Usage(const std::string &message) {
    fprintf(stderr, "cxapplet: %s\n%s", message.c_str(), kUsage);
    exit(2);
}

// Returns false for a path that is not a regular file, a stream that does not open, or a read
// error. On success, *out holds the whole file.
bool ReadFile(const std::string &path, std::string *out) {
    // A folder opens as a stream on this system and then reads as empty.
    std::error_code ec;
    // The error_code form does not throw: a missing path or a folder just gives false.
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    std::stringstream ss;
    ss << f.rdbuf();
    *out = ss.str();
    // Reading up to the end sets eof, and that still counts as success.
    return static_cast<bool>(f) || f.eof();
}

// "KEY=VALUE" -> key, value; the value may be empty, the key may not.
void SplitPair(const std::string &arg, const char *option, std::string *key, std::string *value) {
    // A missing '=' or an empty key ("=5") is a usage error. "KEY=" is accepted and gives an empty
    // value.
    size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0) Usage(std::string(option) + " expects NAME=VALUE, not \"" + arg + "\"");
    *key = arg.substr(0, eq);
    *value = arg.substr(eq + 1);
}

// Empty fields are kept, and there is always at least one part: "a,,b" gives {"a", "", "b"}, and
// "" gives {""}.
std::vector<std::string> SplitCommas(const std::string &text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// The whole text must be consumed by strtod. "12" and "1e3" are numbers, but "12px" and "" are
// not.
bool ParseNumber(const std::string &text, double *out) {
    if (text.empty()) return false;
    char *end = nullptr;
    *out = strtod(text.c_str(), &end);
    return end && *end == 0;
}

// A whole number within [low, high]. Read as 64 bits on every host (long
// is 32 bits on some), and refused out of range rather than cut down to
// its field, so that one command line writes one applet everywhere.
int64_t ParseInteger(const std::string &text, const char *what, int64_t low = INT32_MIN, int64_t high = INT32_MAX) {
    char *end = nullptr;
    // errno is cleared first, so only an ERANGE from this strtoll call counts.
    errno = 0;
    const long long v = strtoll(text.c_str(), &end, 10);
    // Leading or trailing junk is refused: "7x" fails because end stops at 'x'.
    if (text.empty() || !end || *end) Usage(std::string(what) + ": \"" + text + "\" is not a whole number");
    if (errno == ERANGE || v < low || v > high)
        Usage(std::string(what) + ": " + text + " is out of range (" + std::to_string(low) + ".." +
              std::to_string(high) + ")");
    return v;
}

// Exits through Fail on an unreadable path, so callers only ever receive bytes.
cxtools::Bytes FileBytes(const std::string &path) {
    std::string data;
    if (!ReadFile(path, &data)) Fail("cannot read " + path);
    return cxtools::Bytes(data.begin(), data.end());
}

}  // namespace

// Options are read in one pass, and --file/--font contents are loaded as they are met. The source
// is assembled only after every option is accepted; then the writer gets the plug-ins, items and
// chunk, and writes.
int main(int argc, char **argv) {
    std::string source, output;
    cxasm::ChunkOptions chunkOptions;
    cxtools::AppletWriter writer;
    bool packCode = false;
    std::vector<cxtools::DeclaredItem> items;
    std::vector<std::string> sourceLabels; // --label NAME: found in the source

    // Consumes the argument after option i. When the option is last, the usage error names it.
    auto next = [&](int &i) -> std::string {
        if (i + 1 >= argc) Usage(std::string(argv[i]) + " needs a value");
        return argv[++i];
    };
    for (int i = 1; i < argc; i++) {
        const std::string arg = argv[i];
        std::string key, value;
        if (arg == "-o") {
            output = next(i);
        } else if (arg == "--packed") {
            writer.SetPacked(true);
        } else if (arg == "--pack-code") {
            packCode = true;
        } else if (arg == "--big-endian") {
            chunkOptions.bigEndian = true;
        } else if (arg == "--info") {
            SplitPair(next(i), "--info", &key, &value);
            // The slot is first read as any 32-bit number and then narrowed to 1..6 here. "--info
            // 7=x" fails on the next line rather than in ParseInteger.
            const int64_t slot = ParseInteger(key, "--info");
            if (slot < 1 || slot > 6) Usage("--info takes info strings 1 to 6");
            // Slots are 1-based on the command line but 0-based for the writer: "--info 1=Title"
            // calls SetInfo(0, "Title").
            writer.SetInfo(static_cast<int>(slot - 1), value);
        } else if (arg == "--version") {
            std::string v = next(i);
            size_t dot = v.find('.');
            if (dot == std::string::npos) Usage("--version expects MAJOR.MINOR");
            // One argument at a time: the order a call's arguments are
            // read in is the compiler's.
            const int64_t major = ParseInteger(v.substr(0, dot), "--version", 0, 0xFFFF);
            // "2.10" gives major 2 and minor 10. "2." leaves an empty minor, which is not a whole
            // number, and "2.3.4" leaves "3.4", which is refused too.
            const int64_t minor = ParseInteger(v.substr(dot + 1), "--version", 0, 0xFFFF);
            writer.AddVersion(static_cast<int>(major), static_cast<int>(minor));
        } else if (arg == "--identifier") {
            writer.AddIdentifier(next(i));
        } else if (arg == "--item") {
            std::vector<std::string> parts = SplitCommas(next(i));
            // "21,5,Main,View" gives kind 21, id 5 and name "Main,View". A single field is
            // refused.
            if (parts.size() < 2) Usage("--item expects KIND,ID[,NAME]");
            cxtools::DeclaredItem item;
            item.type = static_cast<uint32_t>(ParseInteger(parts[0], "--item kind", 0, UINT32_MAX));
            item.id = static_cast<int32_t>(ParseInteger(parts[1], "--item id"));
            // A name may hold commas itself.
            for (size_t p = 2; p < parts.size(); p++) item.name += (p > 2 ? "," : "") + parts[p];
            items.push_back(item);
        } else if (arg == "--tag" || arg == "--tag-string") {
            // Tags always go to the latest --item; the items reach the writer only after the
            // source has assembled.
            if (items.empty()) Usage(arg + " must follow an --item");
            SplitPair(next(i), arg.c_str(), &key, &value);
            cxtools::TagValue tag;
            tag.key = key;
            // "--tag w=10" gives number tag 10 (kind 1), while "--tag w=wide" and "--tag-string
            // w=10" give string tags (kind 2). An empty value is not a number, so it becomes an
            // empty string tag.
            if (arg == "--tag" && ParseNumber(value, &tag.number)) {
                tag.kind = 1;
            } else {
                tag.kind = 2;
                tag.text = value;
            }
            items.back().tags.push_back(tag);
        } else if (arg == "--file" || arg == "--font") {
            SplitPair(next(i), arg.c_str(), &key, &value);
            // The file is read now, so an unreadable PATH stops the tool before the source is even
            // read.
            if (arg == "--file")
                writer.AddFile(key, FileBytes(value));
            else
                writer.AddFont(key, FileBytes(value));
        } else if (arg == "--label") {
            const std::string label = next(i);
            // Without '=' the name is resolved later against the assembled source. With '=' it
            // goes through SplitPair, so "--label =5" is refused for its empty key.
            if (label.find('=') == std::string::npos) {
                if (label.empty()) Usage("--label needs a name");
                sourceLabels.push_back(label);
                continue;
            }
            SplitPair(label, "--label", &key, &value);
            writer.AddLabel(key, static_cast<int32_t>(ParseInteger(value, "--label")));
        } else if (arg == "--include") {
            std::vector<std::string> parts = SplitCommas(next(i));
            // Exactly four fields are needed, so a FILE name that contains a comma splits into
            // more parts and is refused.
            if (parts.size() != 4) Usage("--include expects FILE,FIRST,COUNT,OWNFIRST");
            uint32_t lines[3];
            for (int n = 0; n < 3; n++)
                lines[n] = static_cast<uint32_t>(ParseInteger(parts[size_t(n) + 1], "--include", 0, UINT32_MAX));
            writer.AddInclude(parts[0], lines[0], lines[1], lines[2]);
        } else if (!arg.empty() && arg[0] == '-') {
            // A lone "-" also lands here as an unknown option.
            Usage("unknown option " + arg);
        } else if (source.empty()) {
            source = arg;
        } else {
            Usage("more than one source: " + arg);
        }
    }
    if (source.empty() || output.empty()) Usage("a source and -o OUTPUT are needed");

    std::string text;
    if (!ReadFile(source, &text)) Fail("cannot read " + source);
    std::vector<uint8_t> chunk;
    std::vector<cxasm::RequiredPlugin> required;
    try {
        // Each of these calls parses the text on its own. An exception from any of them ends the
        // tool with the source path in front of its message.
        chunk = cxasm::assembleText(text, chunkOptions);
        required = cxasm::requiredPlugins(text);
        if (!sourceLabels.empty()) {
            const std::map<std::string, int> positions = cxasm::mainLabels(text);
            for (const std::string &name : sourceLabels) {
                auto it = positions.find(name);
                // Only labels bound in the main function count: a label bound inside a .function,
                // or one only jumped to, is reported missing.
                if (it == positions.end()) Fail(source + ": no top-level label " + name);
                writer.AddLabel(name, it->second);
            }
        }
    } catch (const std::exception &e) {
        Fail(source + ": " + e.what());
    }
    // The plug-ins the source's .require directives name, then the declared
    // objects in the order given; the chunk last.
    for (const cxasm::RequiredPlugin &r : required) writer.AddRequiredPlugin(r.name, r.version, r.revision);
    for (const cxtools::DeclaredItem &item : items) writer.AddItem(item);
    writer.AddMainChunk(cxtools::Bytes(chunk.begin(), chunk.end()), packCode);
    if (!writer.Write(output)) Fail("cannot write " + output);
    return 0;
}
