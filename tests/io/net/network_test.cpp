// The network library through its script commands, against peers that the
// tests start on loopback: the scripted HTTP peer, TCP and UDP echo peers,
// an FTP server and nginx.
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "io/net/net_commands.h"
#include "io/net/net_objects.h"
#include "tests/engine/runtime/vm_fixture.h"
#include "tests/io/installed_hooks.h"
#include "tests/io/net/net_peers.h"
#include "tests/streams/small_disk.h"
#include "tests/streams/whole_file_check.h"
#include "tools/test-waits/wait_until.h"

namespace {

using nettest::Peer;

std::string TempDir() {
    char tmpl[] = "/tmp/cxnet.XXXXXX";
    return mkdtemp(tmpl);
}

std::string ReadFile(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Progress calls seen by the C callback below; it stops at stopAt calls.
struct ProgressLog {
    int calls = 0;
    int stopAt = 0;
    double lastCount = 0;
    double lastTotal = 0;
    std::string data;
} g_log;

int ProgressCallback(lua_State *L) {
    g_log.calls++;
    lua_pushstring(L, "count");
    lua_gettable(L, 1);
    g_log.lastCount = lua_tonumber(L, -1);
    lua_pop(L, 1);
    lua_pushstring(L, "total");
    lua_gettable(L, 1);
    g_log.lastTotal = lua_tonumber(L, -1);
    lua_pop(L, 1);
    lua_pushstring(L, "data");
    lua_gettable(L, 1);
    if (lua_isstring(L, -1)) g_log.data.append(lua_tostring(L, -1), lua_strlen(L, -1));
    lua_pop(L, 1);
    lua_pushnumber(L, g_log.stopAt && g_log.calls >= g_log.stopAt ? 1 : 0);
    return 1;
}

int g_turns = 0;
int CountingTurn(lua_State *) {
    g_turns++;
    return 0;
}

class Network : public cxtest::VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        cxtest::InstallHooksThroughIo();
        ASSERT_EQ(OpenScriptLibraries(L), 0);
        ASSERT_EQ(OpenNetworkLibrary(L), 0);
        SetNetPumpTurnForTests(CountingTurn);
        SetNetworkTimeoutMs(5000);
        g_log = ProgressLog{};
    }
    void TearDown() override {
        FreeNetworkObjects(L);
        SetNetPumpTurnForTests(nullptr);
        SetNetworkTimeoutMs(10000);
        SetNetworkProtocolSetting(1);
        VmTest::TearDown();
        cxtest::RemoveHooksThroughIo();
    }
    int Open(int id, int port, const char *host = "127.0.0.1") {
        return Call("OpenConnection", [&] {
            lua_pushnumber(L, id);
            lua_pushstring(L, host);
            lua_pushnumber(L, port);
        });
    }
    int Send(int id, const std::string &data) {
        return Call("SendData", [&] {
            lua_pushnumber(L, id);
            lua_pushlstring(L, data.data(), data.size());
        });
    }
    // ReceiveData(id, mode, extra...) with numbers.
    int Receive(int id, int mode, std::initializer_list<double> extra = {}) {
        return Call("ReceiveData", [&] {
            lua_pushnumber(L, id);
            lua_pushnumber(L, mode);
            for (double e : extra) lua_pushnumber(L, e);
        });
    }
    // DownloadFile(url, {options}) where options are string pairs; a value
    // starting with '#' is a number.
    int Download(const std::string &url, std::vector<std::pair<const char *, std::string>> options = {},
                 bool callback = false) {
        return Call("DownloadFile", [&] {
            lua_pushstring(L, url.c_str());
            lua_newtable(L);
            for (auto &[k, v] : options) {
                lua_pushstring(L, k);
                if (!v.empty() && v[0] == '#')
                    lua_pushnumber(L, atof(v.c_str() + 1));
                else
                    lua_pushlstring(L, v.data(), v.size());
                lua_settable(L, -3);
            }
            if (callback) lua_pushcfunction(L, ProgressCallback);
        });
    }
    std::string Url(int port, const char *path) { return "http://127.0.0.1:" + std::to_string(port) + path; }
};

TEST_F(Network, ReceiveModesOnAnEchoPeer) {
    Peer echo({"tcpecho"});
    ASSERT_GT(echo.port(), 0);
    ASSERT_EQ(Open(1, echo.port()), 0);
    ASSERT_EQ(Send(1, std::string("ab\r\ncd") + "0123456789"), 0);
    EXPECT_EQ(Num(1), 16);
    ASSERT_EQ(Receive(1, CX_RECEIVELINE), 0);
    EXPECT_EQ(Str(1), "ab");
    EXPECT_EQ(Num(2), 2);
    EXPECT_EQ(Num(3), 1);
    ASSERT_EQ(Receive(1, CX_RECEIVEBYTES, {2}), 0);
    EXPECT_EQ(Str(1), "cd");
    ASSERT_EQ(Receive(1, CX_RECEIVEBYTES, {4}), 0);
    EXPECT_EQ(Str(1), "0123");
    ASSERT_EQ(Receive(1, CX_RECEIVEBYTES, {6}), 0);
    EXPECT_EQ(Str(1), "456789");
    // nothing pending: RECEIVEALL without waiting ends at once, not done
    ASSERT_EQ(Receive(1, CX_RECEIVEALL, {0}), 0);
    EXPECT_EQ(Str(1), "");
    EXPECT_EQ(Num(2), 0);
    EXPECT_EQ(Num(3), 0);
    // a wait that runs out in RECEIVEBYTES mode still counts as done
    SetNetworkTimeoutMs(200);
    ASSERT_EQ(Send(1, "xy"), 0);
    ASSERT_EQ(Receive(1, CX_RECEIVEBYTES, {5}), 0);
    EXPECT_EQ(Str(1), "xy");
    EXPECT_EQ(Num(3), 1);
    EXPECT_GT(g_turns, 0); // every wait turns the pump
}

TEST_F(Network, ReceiveCallbackGetsEveryPieceAndMayStop) {
    Peer echo({"tcpecho"});
    ASSERT_EQ(Open(1, echo.port()), 0);
    ASSERT_EQ(Send(1, "line\n"), 0);
    ASSERT_EQ(Call("ReceiveData", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushnumber(L, CX_RECEIVELINE);
                  lua_pushcfunction(L, ProgressCallback);
              }),
              0);
    EXPECT_EQ(Str(1), ""); // the callback took the data
    EXPECT_EQ(Num(2), 4);
    EXPECT_EQ(g_log.calls, 4); // one call per byte in line mode
    EXPECT_EQ(g_log.data, "line");
    g_log = ProgressLog{};
    g_log.stopAt = 1;
    ASSERT_EQ(Send(1, "abcdef"), 0);
    ASSERT_EQ(Call("ReceiveData", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushnumber(L, CX_RECEIVEBYTES);
                  lua_pushnumber(L, 100);
                  lua_pushcfunction(L, ProgressCallback);
              }),
              0);
    EXPECT_EQ(g_log.calls, 1); // stopped after the first piece, quietly
}

TEST_F(Network, ArgumentAndLookupErrors) {
    EXPECT_EQ(Open(1, 0), ERR_WRONGUSAGE);
    EXPECT_EQ(Open(1, 65536), ERR_WRONGUSAGE);
    EXPECT_EQ(Receive(7, CX_RECEIVEALL), ERR_FINDCLIENT);
    char text[256];
    EXPECT_STREQ(GetErrorText(ERR_FINDCLIENT, text, sizeof text), "Could not find connection 7!");
    EXPECT_EQ(Call("CloseConnection", [&] { lua_pushlightuserdata(L, this); }), ERR_FINDARRAY);
    EXPECT_EQ(Call("CloseServer", [&] { lua_pushnumber(L, 3); }), ERR_FINDSERVER);
    EXPECT_EQ(Call("CloseUDPObject", [&] { lua_pushnumber(L, 3); }), ERR_FINDUDPOBJECT);
    EXPECT_EQ(Call("SetNetworkTimeout", [&] { lua_pushnumber(L, -1); }), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("ToIP", [&] {
                  lua_pushstring(L, "localhost");
                  lua_pushnumber(L, 3);
              }),
              ERR_WRONGUSAGE);
    int closed = nettest::FreePort();
    EXPECT_EQ(Open(1, closed), ERR_SOCKET);
    EXPECT_NE(Detail().find("refused"), std::string::npos) << Detail();
    // a secure connection is never served by our own plain sockets
    EXPECT_EQ(Call("OpenConnection", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "127.0.0.1");
                  lua_pushnumber(L, closed);
                  lua_newtable(L);
                  lua_pushstring(L, "ssl");
                  lua_pushnumber(L, 1);
                  lua_settable(L, -3);
              }),
              ERR_SOCKET);
}

TEST_F(Network, ServerAcceptsAndEventChecksReportDataAndClose) {
    ASSERT_EQ(Call("CreateServer", [&] { lua_pushnil(L); }), 0);
    ASSERT_EQ(lua_type(L, 1), LUA_TLIGHTUSERDATA);
    void *server = lua_touserdata(L, 1);
    ASSERT_EQ(Call("GetLocalPort", [&] {
                  lua_pushlightuserdata(L, server);
                  lua_pushnumber(L, 115);
              }),
              0);
    int port = static_cast<int>(Num(1));
    ASSERT_GT(port, 0);
    ASSERT_EQ(Open(1, port), 0);
    cxObjectID srv{}, client{};
    cxtest::PollUntil([&] { return CheckServerConnect(&srv, &client) != 0; });
    ASSERT_EQ(srv.pointer, server);
    ASSERT_NE(client.pointer, nullptr);
    cxObjectID seen{};
    EXPECT_EQ(CheckConnectionData(&seen), 0);
    ASSERT_EQ(Send(1, "ping\n"), 0);
    int found = 0;
    cxtest::PollUntil([&] { return (found = CheckConnectionData(&seen)) != 0; });
    ASSERT_EQ(found, 1);
    EXPECT_EQ(seen.pointer, client.pointer);
    EXPECT_EQ(CheckConnectionData(&seen), 0); // reported once until read
    ASSERT_EQ(Call("ReceiveData", [&] {
                  lua_pushlightuserdata(L, client.pointer);
                  lua_pushnumber(L, CX_RECEIVELINE);
              }),
              0);
    EXPECT_EQ(Str(1), "ping");
    ASSERT_EQ(Call("GetConnectionIP", [&] { lua_pushlightuserdata(L, client.pointer); }), 0);
    EXPECT_EQ(Str(1), "127.0.0.1");
    ASSERT_EQ(Call("GetConnectionProtocol", [&] { lua_pushnumber(L, 1); }), 0);
    EXPECT_EQ(Num(1), 1);
    EXPECT_EQ(Call("GetConnectionIP", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushnumber(L, 115);
              }),
              ERR_WRONGUSAGE);
    ASSERT_EQ(Call("CloseConnection", [&] { lua_pushnumber(L, 1); }), 0);
    cxtest::PollUntil([&] { return (found = CheckConnectionClose(&seen)) != 0; });
    ASSERT_EQ(found, 1);
    EXPECT_EQ(seen.pointer, client.pointer);
    EXPECT_EQ(CheckConnectionClose(&seen), 0);
}

// A script handler run by the pump inside a receive closes the connection
// in use: the receive ends without touching freed memory.
int CloseInsideTurn(lua_State *L) {
    if (cxObjectHeader *h = LookupObject(GetConnectionList(), cxObjectID{1, nullptr}))
        FreeConnectionNode(L, reinterpret_cast<cxConnectionNode *>(h));
    return 0;
}

TEST_F(Network, HandlerClosingTheConnectionInUse) {
    Peer echo({"tcpecho"});
    ASSERT_EQ(Open(1, echo.port()), 0);
    SetNetPumpTurnForTests(CloseInsideTurn);
    ASSERT_EQ(Receive(1, CX_RECEIVEALL, {1}), 0);
    EXPECT_EQ(Num(2), 0);
    EXPECT_EQ(Num(3), 0);
    SetNetPumpTurnForTests(CountingTurn);
    EXPECT_EQ(Receive(1, CX_RECEIVEALL), ERR_FINDCLIENT);
}

TEST_F(Network, UdpObjects) {
    Peer echo({"udpecho"});
    ASSERT_EQ(Call("CreateUDPObject", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushnumber(L, echo.port());
                  lua_pushstring(L, "127.0.0.1");
                  lua_pushnumber(L, CX_UDPCLIENT);
              }),
              0);
    ASSERT_EQ(Call("ReceiveUDPData", [&] { lua_pushnumber(L, 1); }), 0);
    EXPECT_EQ(Str(1), "");
    EXPECT_EQ(Str(2), "");
    EXPECT_EQ(Num(3), 0);
    EXPECT_EQ(Call("SendUDPData", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "");
              }),
              ERR_WRONGUSAGE);
    ASSERT_EQ(Call("SendUDPData", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "datagram");
              }),
              0);
    EXPECT_EQ(Num(1), 8);
    cxObjectID seen{};
    int found = 0;
    cxtest::PollUntil([&] { return (found = CheckUdpData(&seen)) != 0; });
    ASSERT_EQ(found, 1);
    ASSERT_EQ(Call("ReceiveUDPData", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushnumber(L, 4);
              }),
              0);
    EXPECT_EQ(Str(1), "data"); // only the asked length of a longer datagram
    EXPECT_EQ(Str(2), "127.0.0.1");
    EXPECT_EQ(Num(3), echo.port());
    EXPECT_EQ(Call("ReceiveUDPData", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushnumber(L, 0);
              }),
              ERR_WRONGUSAGE);

    // a server object sends only to numeric addresses
    ASSERT_EQ(Call("CreateUDPObject", [&] { lua_pushnumber(L, 2); }), 0);
    EXPECT_EQ(Call("SendUDPData", [&] {
                  lua_pushnumber(L, 2);
                  lua_pushstring(L, "x");
                  lua_pushstring(L, "localhost");
                  lua_pushnumber(L, echo.port());
              }),
              ERR_SOCKET);
    ASSERT_EQ(Call("SendUDPData", [&] {
                  lua_pushnumber(L, 2);
                  lua_pushstring(L, "back");
                  lua_pushstring(L, "127.0.0.1");
                  lua_pushnumber(L, echo.port());
              }),
              0);
    int err = 0;
    cxtest::PollUntil([&] {
        err = Call("ReceiveUDPData", [&] { lua_pushnumber(L, 2); });
        return err != 0 || !Str(1).empty();
    });
    ASSERT_EQ(err, 0);
    EXPECT_EQ(Str(1), "back");
    EXPECT_EQ(Call("CreateUDPObject", [&] {
                  lua_pushnumber(L, 3);
                  lua_pushnumber(L, 70000);
              }),
              ERR_WRONGUSAGE);
    EXPECT_EQ(Call("CreateUDPObject", [&] {
                  lua_pushnumber(L, 3);
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "*");
                  lua_pushnumber(L, CX_UDPCLIENT);
              }),
              ERR_WRONGUSAGE);
}

struct HttpCase {
    const char *path;
    int error;
    int number;
    const char *body;
};

TEST_F(Network, HttpResponsesTable) {
    Peer http({"http"});
    ASSERT_GT(http.port(), 0);
    const HttpCase cases[] = {
        {"/hello", 0, 0, "hello world"},
        {"/chunked", 0, 0, "abcdefg"},
        {"/close", 0, 0, "until the end"},
        {"/redirect/3", 0, 0, "arrived"},
        {"/redirect/5", 0, 0, "arrived"},
        {"/redirect/6", 0, 0, "moved"}, // the sixth is answered as it stands
        {"/loop", 0, 0, "loop body"},
        {"/dir/page", 0, 0, "relative"},
        {"/continue", 0, 0, "after continue"},
        {"/missing", 0, 0, "nope"},
        {"/error", 0, 0, "broken"},
        {"/auth", ERR_REQAUTH, 0, ""},
        {"/empty", ERR_HTTPERROR, 204, ""},
        {"/gzip", ERR_HTTPTE, 0, ""},
        {"/nohttp", ERR_HTTPERROR, 1001, ""},
        {"/noversion", ERR_HTTPERROR, 1002, ""},
        {"/nospace", ERR_HTTPERROR, 1003, ""},
        {"/badchunk", ERR_HTTPERROR, 3000, ""},
        {"/longheader", ERR_HTTPERROR, 1004, ""},
        {"/midline", ERR_RECVCLOSED, 0, ""},
    };
    for (const HttpCase &c : cases) {
        SetErrorNumber(0);
        int err = Download(Url(http.port(), c.path));
        EXPECT_EQ(err, c.error) << c.path;
        if (c.error == ERR_HTTPERROR) {
            EXPECT_EQ(GetErrorNumber(), c.number) << c.path;
        }
        if (!c.error && !err) {
            EXPECT_EQ(Str(1), c.body) << c.path;
            EXPECT_EQ(Num(2), static_cast<double>(strlen(c.body))) << c.path;
        }
    }
    EXPECT_EQ(Download(Url(http.port(), "/missing"), {{"fail404", "#1"}}), ERR_FILENOTFOUND);
    EXPECT_EQ(Detail(), "/missing");
    ASSERT_EQ(Download(Url(http.port(), "/redirect/1"), {{"redirect", "#0"}}), 0);
    EXPECT_EQ(Str(1), "moved");
    // silentfail: the message and -1 instead of an error
    ASSERT_EQ(Download(Url(http.port(), "/gzip"), {{"silentfail", "#1"}}), 0);
    EXPECT_EQ(Str(1), "Unsupported HTTP transfer mode!");
    EXPECT_EQ(Num(2), -1);
    // a peer that says nothing: the network time-out ends the wait
    SetNetworkTimeoutMs(300);
    EXPECT_EQ(Download(Url(http.port(), "/silent")), ERR_RECVTIMEOUT);
}

// A hostile server cannot keep a download busy for ever or make it say
// "Out of memory!": the response head is bounded (100 KB, and lines of 1 KB
// for the status line, 32 KB for a header) and given the network time-out
// as a deadline as a whole, however slowly its bytes trickle in. Over-long
// lines are the protocol's own errors: 1418 for HTTP, 1421 for FTP.
TEST_F(Network, HostileResponseHeadsAreCutOff) {
    Peer http({"http"});
    ASSERT_GT(http.port(), 0);
    for (const char *path : {"/headers-forever", "/longstatus", "/hugeheader"}) {
        SetErrorNumber(0);
        EXPECT_EQ(Download(Url(http.port(), path)), ERR_HTTPERROR) << path;
        EXPECT_EQ(GetErrorNumber(), 1004) << path;
    }
    SetNetworkTimeoutMs(1000);
    EXPECT_EQ(Download(Url(http.port(), "/slow-head")), ERR_RECVTIMEOUT);

    Peer ftp({"ftpevil", "longline"});
    ASSERT_GT(ftp.port(), 0);
    SetErrorNumber(0);
    EXPECT_EQ(Download("ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/file"), ERR_FTPERROR);
    EXPECT_EQ(GetErrorNumber(), 3);
}

TEST_F(Network, HttpRequestHeadersCredentialsAndPost) {
    Peer http({"http"});
    ASSERT_EQ(Download("http://us%24er:p%40ss@127.0.0.1:" + std::to_string(http.port()) + "/auth", {{"encoded", "#1"}}),
              0)
        << Detail();
    EXPECT_EQ(Str(1), "us$er:p@ss") << Detail();
    ASSERT_EQ(Download(Url(http.port(), "/request"),
                       {{"post", std::string("a=1\0b", 5)}, {"customheaders", "X-Extra: 1\r\n"}, {"useragent", "Test/1"}}),
              0);
    std::string req = Str(1);
    EXPECT_EQ(req.rfind("POST /request HTTP/1.1\r\n", 0), 0u) << req;
    EXPECT_NE(req.find("Host: 127.0.0.1\r\n"), std::string::npos);
    EXPECT_NE(req.find("User-Agent: Test/1\r\n"), std::string::npos);
    EXPECT_NE(req.find("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 5\r\n"), std::string::npos);
    EXPECT_NE(req.find("X-Extra: 1\r\n\r\n"), std::string::npos);
    EXPECT_NE(req.find(std::string("\r\n\r\na=1\0b", 9)), std::string::npos);
    ASSERT_EQ(Download(Url(http.port(), "/request")), 0);
    EXPECT_EQ(Str(1).rfind("GET /request HTTP/1.1\r\nTE: trailers\r\nConnection: close, TE\r\n", 0), 0u);
    EXPECT_NE(Str(1).find("User-Agent: Calyxtone 8.0\r\n"), std::string::npos);
    // the URL errors come before any connection
    EXPECT_EQ(Download("https://127.0.0.1/"), ERR_UNKPROTOCOL);
    EXPECT_EQ(Download("gopher://127.0.0.1/"), ERR_UNKPROTOCOL);
    EXPECT_EQ(Download("http://u:@127.0.0.1/"), ERR_BADURL);
    EXPECT_EQ(Download(Url(http.port(), "/hello"), {{"proxy", "ftp://x"}}), ERR_WRONGUSAGE);
    EXPECT_EQ(Download(Url(http.port(), "/hello"), {{"transfermode", "#3"}}), ERR_WRONGUSAGE);
    EXPECT_EQ(Download(Url(http.port(), "/hello"), {{"post", ""}}), ERR_WRONGUSAGE);
}

// A redirect to another host takes no custom headers along (they may carry
// credentials), and one that answers a POST (301, 302 or 303) goes on as a
// GET without the body.
TEST_F(Network, RedirectsDropCustomHeadersAcrossHostsAndPostBodies) {
    Peer http({"http"});
    ASSERT_GT(http.port(), 0);
    const std::vector<std::pair<const char *, std::string>> post = {
        {"post", "a=1&b=2"}, {"customheaders", "Authorization: Bearer secret\r\n"}};
    ASSERT_EQ(Download(Url(http.port(), "/redirect-host"), post), 0);
    std::string req = Str(1);
    EXPECT_EQ(req.rfind("GET /request HTTP/1.1\r\n", 0), 0u) << req;
    EXPECT_NE(req.find("Host: localhost\r\n"), std::string::npos) << req;
    EXPECT_EQ(req.find("secret"), std::string::npos) << req;
    EXPECT_EQ(req.find("a=1"), std::string::npos) << req;
    for (const char *status : {"301", "302", "303"}) {
        ASSERT_EQ(Download(Url(http.port(), (std::string("/redirect-post/") + status).c_str()), post), 0) << status;
        req = Str(1);
        EXPECT_EQ(req.rfind("GET /request HTTP/1.1\r\n", 0), 0u) << status << req;
        EXPECT_NE(req.find("Authorization: Bearer secret\r\n"), std::string::npos) << status;  // the same host
        EXPECT_EQ(req.find("Content-Length"), std::string::npos) << status;
        EXPECT_EQ(req.find("a=1"), std::string::npos) << status;
    }
}

TEST_F(Network, HttpThroughAProxyCarriesTheWholeUrl) {
    Peer http({"http"});
    std::string proxy = "http://127.0.0.1:" + std::to_string(http.port());
    ASSERT_EQ(Download("http://user:pw@origin.invalid:8080/request", {{"proxy", proxy}}), 0);
    std::string req = Str(1);
    EXPECT_EQ(req.rfind("GET http://user:pw@origin.invalid:8080/request HTTP/1.1\r\n", 0), 0u) << req;
    // the credentials go in their header, never in Host
    EXPECT_NE(req.find("Host: origin.invalid:8080\r\n"), std::string::npos) << req;
    EXPECT_NE(req.find("Authorization: Basic dXNlcjpwdw==\r\n"), std::string::npos) << req;
}

TEST_F(Network, DownloadToFileIsByteExactWithProgress) {
    std::string dir = TempDir();
    std::string root = dir + "/www";
    mkdir(root.c_str(), 0755);
    std::string content;
    for (uint32_t i = 0; i < 3u * 1024 * 1024 + 17; i++) content.push_back(static_cast<char>((i * 7919u) >> 3));
    std::ofstream(root + "/big.bin", std::ios::binary) << content;
    nettest::Nginx nginx(root, dir);
    std::string out = dir + "/copy.bin";
    ASSERT_EQ(Download(Url(nginx.port(), "/big.bin"), {{"file", out}}, true), 0);
    EXPECT_EQ(Str(1), "");
    EXPECT_EQ(Num(2), content.size());
    EXPECT_TRUE(ReadFile(out) == content);
    EXPECT_GT(g_log.calls, 10);
    EXPECT_EQ(g_log.lastCount, content.size());
    EXPECT_EQ(g_log.lastTotal, content.size());
    // a callback answering 1 ends the download quietly with what came
    g_log = ProgressLog{};
    g_log.stopAt = 3;
    ASSERT_EQ(Download(Url(nginx.port(), "/big.bin"), {}, true), 0);
    EXPECT_EQ(g_log.calls, 3);
    EXPECT_LT(Num(2), content.size());
    EXPECT_EQ(Str(1), content.substr(0, static_cast<size_t>(Num(2))));
    EXPECT_EQ(Download(Url(nginx.port(), "/big.bin"), {{"file", dir + "/no/such/dir/x"}}), ERR_WRITEFILE);
    std::system(("rm -rf " + dir).c_str());
}

// A download to a file replaces an existing file only when it succeeded:
// an unreachable server, a cut-off transfer or a full disk (a failure of
// the last buffered write at the end included) leave the old file, and the
// error is reported.
TEST_F(Network, DownloadReplacesTheFileOnlyWhenItSucceeds) {
    Peer http({"http"});
    ASSERT_GT(http.port(), 0);
    cxtest::SmallDisk disk(53248);
    ASSERT_TRUE(disk.usable());
    const std::string out = disk.Path("keep.bin");
    std::ofstream(out) << "old";
    const std::string gone = "http://127.0.0.1:" + std::to_string(nettest::FreePort()) + "/";
    EXPECT_EQ(Download(gone, {{"file", out}}), ERR_SOCKET);
    EXPECT_TRUE(ReadFile(out) == "old");
    EXPECT_EQ(Download(Url(http.port(), "/cut/20000"), {{"file", out}}), ERR_RECVCLOSED);
    EXPECT_TRUE(ReadFile(out) == "old");
    // 57,344 bytes: three full buffers fit, the last one does not.
    EXPECT_EQ(Download(Url(http.port(), "/big/57344"), {{"file", out}}), ERR_WRITE);
    EXPECT_TRUE(ReadFile(out) == "old");
    ASSERT_EQ(Download(Url(http.port(), "/big/57344"), {{"file", out}, {"silentfail", "#1"}}), 0);
    EXPECT_EQ(Num(2), -1);
    EXPECT_TRUE(ReadFile(out) == "old");
    ASSERT_EQ(Download(Url(http.port(), "/big/20000"), {{"file", out}}), 0);
    EXPECT_EQ(ReadFile(out).size(), 20000u);
    DIR *d = opendir(disk.dir().c_str());
    int names = 0;
    while (dirent *e = readdir(d)) names += e->d_name[0] != '.';
    closedir(d);
    EXPECT_EQ(names, 1);
}

// A download to a file is replaced whole or kept on every road, also where
// no new file can be made beside it and it is written where it is.
TEST_F(Network, DownloadsReplaceWholeOrKeepTheOldFileOnEveryRoad) {
    Peer http({"http"});
    ASSERT_GT(http.port(), 0);
    // Where the file is written in place at the end, the end fails: 1530.
    cxtest::CheckWholeFileWriters({{"DownloadFile", "d.bin", ERR_WRITE,
                                    [&](const std::string &path) {
                                        return Download(Url(http.port(), "/big/20000"), {{"file", path}});
                                    },
                                    ERR_CLOSEFILE}});
}

// A download into memory needs the body once, not twice: a known length is
// reserved in the string the script gets, and that buffer is handed over.
TEST_F(Network, InMemoryDownloadsHoldTheBodyOnce) {
    std::string dir = TempDir();
    std::string root = dir + "/www";
    mkdir(root.c_str(), 0755);
    const size_t size = 64u << 20;
    {
        std::ofstream big(root + "/big.bin", std::ios::binary);
        std::string block(1 << 20, '\0');
        for (size_t i = 0; i < block.size(); i++) block[i] = static_cast<char>(i * 131);
        for (size_t i = 0; i < size / block.size(); i++) big.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    nettest::Nginx nginx(root, dir);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    ASSERT_EQ(Download(Url(nginx.port(), "/big.bin")), 0);
    getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(Num(2), static_cast<double>(size));
    ASSERT_EQ(lua_strlen(L, 1), size);
    EXPECT_EQ(static_cast<unsigned char>(lua_tostring(L, 1)[size - 1]), static_cast<unsigned char>((size - 1) % (1 << 20) * 131));
    const double grownMb = static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0;
    EXPECT_LT(grownMb, 64 * 1.4) << grownMb << " MB for a 64 MB body";
    lua_settop(L, 0);
    std::system(("rm -rf " + dir).c_str());
}

TEST_F(Network, HttpMultipartUpload) {
    Peer http({"http"});
    std::string dir = TempDir();
    std::ofstream(dir + "/part.txt") << "file bytes";
    auto upload = [&](auto fill) {
        return Call("UploadFile", [&] {
            lua_pushstring(L, Url(http.port(), "/request").c_str());
            lua_newtable(L);
            lua_pushstring(L, "formdata");
            lua_newtable(L);
            fill();
            lua_settable(L, -3);
        });
    };
    auto row = [&](int index, std::vector<std::pair<const char *, std::string>> fields) {
        lua_newtable(L);
        for (auto &[k, v] : fields) {
            lua_pushstring(L, k);
            lua_pushstring(L, v.c_str());
            lua_settable(L, -3);
        }
        lua_rawseti(L, -2, index);
    };
    ASSERT_EQ(upload([&] {
                  row(1, {{"name", "field"}, {"data", "value"}});
                  row(2, {{"name", "doc"}, {"file", dir + "/part.txt"}});
              }),
              0);
    std::string req = Str(1);
    size_t b = req.find("boundary=");
    ASSERT_NE(b, std::string::npos) << req;
    std::string boundary = "--" + req.substr(b + 9, req.find("\r\n", b) - b - 9);
    std::string body = req.substr(req.find("\r\n\r\n") + 4);
    std::string expected = boundary + "\r\nContent-Disposition: form-data; name=\"field\"\r\n\r\nvalue\r\n" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"doc\"; filename=\"part.txt\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\nfile bytes\r\n" +
                           boundary + "--\r\n";
    EXPECT_EQ(body, expected);
    size_t cl = req.find("Content-Length: ");
    EXPECT_EQ(atoi(req.c_str() + cl + 16), static_cast<int>(expected.size()));

    EXPECT_EQ(upload([&] { row(1, {{"data", "x"}}); }), ERR_MISSINGFIELD);
    EXPECT_EQ(Detail(), "Name");
    EXPECT_EQ(upload([&] { row(1, {{"name", "x"}}); }), ERR_MISSINGFIELD);
    EXPECT_EQ(Detail(), "Data");
    EXPECT_EQ(upload([&] { row(1, {{"name", "x"}, {"data", "d"}, {"filealias", "a"}}); }), ERR_MISSINGFIELD);
    EXPECT_EQ(Detail(), "MIMEType");
    EXPECT_EQ(upload([&] { row(1, {{"name", "x"}, {"data", "d"}, {"mimetype", "a/b"}}); }), ERR_MISSINGFIELD);
    EXPECT_EQ(Detail(), "FileAlias");
    EXPECT_EQ(upload([&] { row(1, {{"name", "x"}, {"file", dir + "/none"}}); }), ERR_READFILE);
    EXPECT_EQ(upload([&] {}), ERR_WRONGUSAGE);
    std::system(("rm -rf " + dir).c_str());
}

TEST_F(Network, FtpDownloadUploadAndErrors) {
    std::string dir = TempDir();
    std::ofstream(dir + "/notes.txt") << "line one\nline two\n";
    Peer ftp({"ftp", dir});
    ASSERT_GT(ftp.port(), 0);
    std::string base = "ftp://127.0.0.1:" + std::to_string(ftp.port());
    ASSERT_EQ(Download(base + "/notes.txt"), 0);
    EXPECT_EQ(Str(1), "line one\nline two\n");
    EXPECT_EQ(Num(2), 18);
    ASSERT_EQ(Download("ftp://user:secret@127.0.0.1:" + std::to_string(ftp.port()) + "/notes.txt;type=i"), 0);
    EXPECT_EQ(Str(1), "line one\nline two\n");
    EXPECT_EQ(Download(base + "/absent.txt"), ERR_FILENOTFOUND);
    EXPECT_EQ(Detail(), "/absent.txt");
    EXPECT_EQ(Download("ftp://user:wrong@127.0.0.1:" + std::to_string(ftp.port()) + "/notes.txt"), ERR_FTPAUTH);

    ASSERT_EQ(Call("UploadFile", [&] {
                  lua_pushstring(L, ("ftp://user:secret@127.0.0.1:" + std::to_string(ftp.port()) + "/up.bin").c_str());
                  lua_newtable(L);
                  lua_pushstring(L, "data");
                  lua_pushlstring(L, "up\0loaded", 9);
                  lua_settable(L, -3);
              }),
              0);
    EXPECT_EQ(lua_gettop(L), 0); // an FTP upload returns nothing
    EXPECT_EQ(ReadFile(dir + "/up.bin"), std::string("up\0loaded", 9));
    // anonymous users may not write here
    EXPECT_EQ(Call("UploadFile", [&] {
                  lua_pushstring(L, (base + "/anon.bin").c_str());
                  lua_newtable(L);
                  lua_pushstring(L, "file");
                  lua_pushstring(L, (dir + "/notes.txt").c_str());
                  lua_settable(L, -3);
              }),
              ERR_UPLOADFORBIDDEN);
    std::system(("rm -rf " + dir).c_str());
}

// A hostile FTP server cannot send the data connection, or an upload's
// data, to another host: from the PASV reply only the port is taken; the
// address is the control connection's peer (the peer below names 127.0.0.2,
// where a trap listens).
TEST_F(Network, FtpDataGoesToTheControlPeerWhateverPasvSays) {
    Peer ftp({"ftpevil", "pasv"});
    ASSERT_GT(ftp.port(), 0);
    SetNetworkTimeoutMs(1500);
    const std::string url = "ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/file";
    ASSERT_EQ(Download(url), 0);
    EXPECT_EQ(Str(1), "the data");
    // An upload into the trap would leave the real listener waiting, and
    // the final reply would never come.
    EXPECT_EQ(Call("UploadFile", [&] {
                  lua_pushstring(L, url.c_str());
                  lua_newtable(L);
                  lua_pushstring(L, "data");
                  lua_pushstring(L, "for the server only");
                  lua_settable(L, -3);
              }),
              0);
}

// A SIZE reply of "213" and nothing more gives no size: the parse stays
// inside the reply (before, it read on into what an earlier, longer reply
// had left in the buffer and took 12345678 as the size).
TEST_F(Network, FtpSizeReplyWithoutANumber) {
    Peer ftp({"ftpevil", "size213"});
    ASSERT_GT(ftp.port(), 0);
    ASSERT_EQ(Download("ftp://127.0.0.1:" + std::to_string(ftp.port()) + "/file", {}, true), 0);
    EXPECT_EQ(Str(1), "the data");
    EXPECT_EQ(g_log.lastTotal, 0);
}

TEST_F(Network, NamesAndOnlineProbe) {
    ASSERT_EQ(Call("ToIP", [&] { lua_pushstring(L, "127.0.0.1"); }), 0);
    EXPECT_EQ(Str(1), "127.0.0.1");
    ASSERT_EQ(Call("ToIP", [&] { lua_pushstring(L, "localhost"); }), 0);
    EXPECT_EQ(Str(1), "127.0.0.1");
    ASSERT_EQ(Call("ResolveHostName", [&] { lua_pushstring(L, "localhost"); }), 0);
    ASSERT_TRUE(lua_istable(L, 1));
    lua_rawgeti(L, 1, 0);
    ASSERT_TRUE(lua_istable(L, -1));
    ASSERT_EQ(Call("ResolveHostName", [&] { lua_pushstring(L, "no-such-host.invalid"); }), 0);
    lua_rawgeti(L, 1, 0);
    EXPECT_TRUE(lua_isnil(L, -1));
    ASSERT_EQ(Call("GetHostName"), 0);
    EXPECT_FALSE(Str(1).empty());
    ASSERT_EQ(Call("GetMACAddress"), 0);
    EXPECT_TRUE(Str(1) == "Unknown" || Str(1).size() == 17) << Str(1);

    Peer echo({"tcpecho"});
    SetOnlineProbe("127.0.0.1", echo.port());
    ASSERT_EQ(Call("IsOnline"), 0);
    EXPECT_EQ(Num(1), 1);
    SetOnlineProbe("127.0.0.1", nettest::FreePort());
    ASSERT_EQ(Call("IsOnline"), 0);
    EXPECT_EQ(Num(1), 0);
    SetOnlineProbe(nullptr, 0);
}

} // namespace
