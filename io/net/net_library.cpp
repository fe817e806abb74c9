// The "network" library: TCP connections and servers, address queries and
// name lookups, the receive and send commands. DownloadFile and UploadFile
// live in url_transfer.cpp, the UDP commands in udp_objects.cpp.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/events/event_sources.h"
#include "errors/errors.h"
#include "engine/plugins/plugin_registry.h"
#include "engine/runtime/runtime.h"
#include "io/net/net_commands.h"
#include "io/net/net_objects.h"
#include "platform/os_socket.h"
#include "platform/os_wake.h"

namespace {

// These values double as the NETWORKCONNECTION, NETWORKSERVER and NETWORKUDP constants, which
// scripts pass as the optional type argument of the address queries.
enum { kTypeConnection = 99, kTypeServer = 115, kTypeUdp = 117 };

// Host and port that IsOnline tries to reach; SetOnlineProbe replaces them and restores these
// defaults on a null host or a non-positive port.
std::string g_probeHost = "example.com";
int g_probePort = 80;

// Returns def when the argument is absent, and -1 for NaN (n != n) or anything beyond ±1e9 so the
// int cast cannot overflow; callers then reject -1 in their range checks. Fractions truncate:
// 8080.9 gives 8080, while 70000 passes through and is refused later.
int ArgPort(lua_State *L, int index, int def) {
    if (lua_isnoneornil(L, index)) return def;
    lua_Number n = luaL_checknumber(L, index);
    if (n != n || n < -1e9 || n > 1e9) return -1;
    return static_cast<int>(n);
}

// The options table of OpenConnection.
struct ConnectOptions {
    // Taken from the global setting when the struct is built, so SetNetworkProtocol affects later
    // connections that give no protocol key.
    int protocol = GetNetworkProtocol();
    int ssl = 0;
    char adapter[256] = "";
};

// A missing options argument keeps every default; the adapter name is copied bounded by the
// 256-byte field.
void ReadConnectOptions(lua_State *L, int index, ConnectOptions *o) {
    if (lua_isnoneornil(L, index)) return;
    luaL_checktable(L, index);
    GetTableInt(L, index, "protocol", &o->protocol, nullptr);
    GetTableTruth(L, index, "ssl", &o->ssl, nullptr);
    GetTableString(L, index, "adapter", o->adapter, sizeof o->adapter, nullptr);
}

// Arguments are id (nil for an automatic one), host, port and an optional options table. With an
// explicit id, any object already holding that number is freed first and nothing is returned; with
// nil, the new automatic ID is pushed.
int CmdOpenConnection(lua_State *L) {
    CheckArgCount(L, 3, 4, 0, 0);
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    const char *host = luaL_checklstring(L, 2, nullptr);
    int port = ArgPort(L, 3, 0);
    ConnectOptions o;
    ReadConnectOptions(L, 4, &o);
    // Port 0, the default for a missing argument, and ArgPort's -1 both fail here, so a port is
    // required.
    if (port < 1 || port > 65535) return ERR_WRONGUSAGE;
    if (int err = InitNetwork()) return err;
    if (!id.wasNil) {
        if (cxObjectHeader *old = LookupObject(GetConnectionList(), cxObjectID{id.value, nullptr}))
            FreeConnectionNode(L, reinterpret_cast<cxConnectionNode *>(old));
    }
    cxConnection *c = nullptr;
    if (int err = OpenTcpConnection(L, host, port, o.protocol, o.adapter, o.ssl, &c)) return err;
    if (o.ssl && !c->adapter) {
        // our own sockets cannot encrypt: never hand out a plain connection
        // to a script that asked for a secure one
        FreeConnection(c);
        SetErrorDetail("connection refused");
        return ERR_SOCKET;
    }
    cxConnectionNode *n = nullptr;
    // AddConnectionNode frees c itself when allocation fails, so no cleanup is needed on this
    // path.
    if (int err = AddConnectionNode(c, id.value, id.wasNil, &n)) return err;
    return id.wasNil ? PushObjectID(L, GetObjectID(&n->header)) : 0;
}

int CmdCloseConnection(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    cxConnectionNode *n;
    if (int err = FindConnection(id, &n)) return err;
    FreeConnectionNode(L, n);
    return 0;
}

// Binds a server socket of the family to the first result that binds.
int BindServer(cxNetSocket *s, const char *iface, int port, int family, int backlog) {
    // Sixteen bytes hold any decimal int plus its terminator, since getaddrinfo takes the port as
    // a service string.
    char service[16];
    snprintf(service, sizeof service, "%d", port);
    addrinfo hints{};
    hints.ai_family = family;
    hints.ai_socktype = SOCK_STREAM;
    // AI_PASSIVE gives wildcard addresses suitable for bind when iface names none.
    hints.ai_flags = AI_PASSIVE;
    addrinfo *res = nullptr;
    int rc = getaddrinfo(iface, service, &hints, &res);
    if (rc != 0) {
        SetErrorDetail(OsGetAddrInfoErrorText(rc));
        return ERR_SOCKET;
    }
    // Reported when no result gets far enough to set an error of its own.
    int last = EADDRNOTAVAIL;
    bool bound = false;
    for (addrinfo *a = res; a && !bound; a = a->ai_next) {
        // The socket is kept across results of the same family and replaced when the family
        // changes, for example when the list holds both IPv4 and IPv6 entries.
        if (s->fd < 0 || s->family != a->ai_family) {
            OsCloseSocket(s->fd);
            s->fd = OsCreateSocket(a->ai_family, SOCK_STREAM);
            if (s->fd < 0) {
                // A socket that cannot be created ends the search, since later results would fail
                // the same way; its errno becomes the reported text.
                last = errno;
                break;
            }
            s->family = a->ai_family;
            OsSetSocketReuseAddress(s->fd);
        }
        if ((last = OsBindSocket(s->fd, a->ai_addr, a->ai_addrlen)) != 0) continue;
        if ((last = OsSetSocketNonBlocking(s->fd)) != 0) continue;
        if ((last = OsListenSocket(s->fd, backlog)) != 0) continue;
        bound = true;
    }
    freeaddrinfo(res);
    if (!bound) {
        SetErrorDetail(OsGetSocketErrorText(last));
        return ERR_SOCKET;
    }
    return 0;
}

// Arguments are id, port, interface, backlog and protocol. Port 0 is allowed and leaves the system
// to pick the port, which GetLocalPort can then report.
int CmdCreateServer(lua_State *L) {
    CheckArgCount(L, 1, 5, 0, 0);
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    int port = ArgPort(L, 2, 0);
    std::string iface = lua_isnoneornil(L, 3) ? "*" : luaL_checklstring(L, 3, nullptr);
    int backlog = luaL_optint(L, 4, 32);
    int protocol = luaL_optint(L, 5, GetNetworkProtocol());
    if (port < 0 || port > 65535) return ERR_WRONGUSAGE;
    if (int err = InitNetwork()) return err;
    if (!id.wasNil) {
        if (cxObjectHeader *old = LookupObject(GetServerList(), cxObjectID{id.value, nullptr}))
            FreeServerNode(L, reinterpret_cast<cxServerNode *>(old));
    }
    if (iface == "*") iface = protocol == CX_IPV6 ? "::" : "0.0.0.0";
    cxNetSocket *s = NewNetSocket(ProtocolToFamily(protocol));
    if (!s) return ERR_MEM;
    s->timeout.step = s->timeout.overall = 0.0;
    if (int err = BindServer(s, iface.c_str(), port, ProtocolToFamily(protocol), backlog)) {
        FreeNetSocket(s);
        return err;
    }
    // calloc zeroes the node, so its registered and acceptFailedMs fields start at 0, which the
    // epoll bookkeeping reads as unregistered and never failed.
    auto *n = static_cast<cxServerNode *>(calloc(1, sizeof(cxServerNode)));
    if (!n) {
        FreeNetSocket(s);
        return ERR_MEM;
    }
    InitObjectHeader(&n->header, CX_OBJ_SERVER, id.value, id.wasNil);
    n->socket = s;
    AddObject(GetServerList(), &n->header);
    return id.wasNil ? PushObjectID(L, GetObjectID(&n->header)) : 0;
}

int CmdCloseServer(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    cxServerNode *n;
    if (int err = FindServer(id, &n)) return err;
    FreeServerNode(L, n);
    return 0;
}

// An empty string sends nothing and returns 0. Otherwise the pushed count is what SendNetworkData
// reports as sent, and a nonzero code is returned as the error.
int CmdSendData(lua_State *L) {
    CheckArgCount(L, 2, 2, 0, 0);
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    size_t length = 0;
    const char *data = luaL_checklstring(L, 2, &length);
    cxConnectionNode *n;
    if (int err = FindConnection(id, &n)) return err;
    size_t sent = 0;
    int code = 0;
    if (length) SendNetworkData(L, n->connection, data, length, &sent, &code, nullptr);
    if (code) return code;
    lua_pushnumber(L, static_cast<lua_Number>(sent));
    return 1;
}

// Argument layouts differ by mode: RECEIVEALL takes (id, mode, wait, callback, userdata),
// RECEIVEBYTES takes (id, mode, count, callback, userdata), and RECEIVELINE takes (id, mode,
// callback, userdata).
int CmdReceiveData(lua_State *L) {
    CheckArgCount(L, 2, 5, 0, 0);
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    int mode = luaL_checkint(L, 2);
    int wait = 1;
    size_t count = 0;
    int cbIndex = 0;
    if (mode == CX_RECEIVEALL) {
        wait = luaL_optint(L, 3, 1);
        cbIndex = 4;
    } else if (mode == CX_RECEIVEBYTES) {
        lua_Number n = luaL_checknumber(L, 3);
        // Written as !(n >= 1) so that NaN is rejected too. Larger values are capped at 2147483647
        // and fractions truncate, so 3.7 asks for 3 bytes.
        if (!(n >= 1)) return ERR_WRONGUSAGE;
        count = n > 2147483647.0 ? 2147483647u : static_cast<size_t>(n);
        cbIndex = 4;
    } else if (mode == CX_RECEIVELINE) {
        cbIndex = 3;
    } else {
        return ERR_WRONGUSAGE;
    }
    cxRecvTarget target;
    target.pushResults = true;
    // The callback and userdata are passed as stack indices, not copies, so they must stay at
    // those positions during the receive.
    if (!lua_isnone(L, cbIndex)) {
        luaL_checkfunction(L, cbIndex);
        target.callback.L = L;
        target.callback.function = cbIndex;
        if (!lua_isnone(L, cbIndex + 1)) target.callback.userdata = cbIndex + 1;
    }
    cxConnectionNode *n;
    if (int err = FindConnection(id, &n)) return err;
    size_t delivered = 0;
    int r = ReceiveNetworkData(L, n->connection, mode, count, wait, &target, &delivered, nullptr);
    // the node may be gone if a handler closed it meanwhile
    if (LookupObject(GetConnectionList(), id) == &n->header) n->dataReported = 0;
    return r;
}

// Address queries. what: 0 address, 1 port, 2 protocol.
int PushSocketAddress(lua_State *L, int fd, int family, bool local, int what) {
    // The protocol comes from the stored family alone, so it needs no system call.
    if (what == 2) {
        lua_pushnumber(L, FamilyToProtocol(family));
        return 1;
    }
    sockaddr_storage addr;
    socklen_t len = sizeof addr;
    // getsockname gives the local end and getpeername the remote one; a failure, such as an
    // unconnected peer, is reported with errno's text.
    int rc = local ? getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len)
                   : getpeername(fd, reinterpret_cast<sockaddr *>(&addr), &len);
    if (rc != 0) {
        SetErrorDetail(OsGetSocketErrorText(errno));
        return ERR_SOCKET;
    }
    char host[64];
    int port = 0;
    if (int e = OsFormatAddress(reinterpret_cast<sockaddr *>(&addr), len, host, sizeof host, &port)) {
        SetErrorDetail(OsGetAddrInfoErrorText(e));
        return ERR_SOCKET;
    }
    if (what == 0)
        lua_pushstring(L, host);
    else
        lua_pushnumber(L, port);
    return 1;
}

// For plugin-backed connections the protocol is always reported as 0.
int PushAdapterInfo(lua_State *L, cxConnection *c, bool local, int what) {
    if (what == 2) {
        lua_pushnumber(L, 0);
        return 1;
    }
    // Maps to plugin info items 1 to 4: local address 1, local port 2, remote address 3, remote
    // port 4. For example, a remote port query (local false, what 1) asks for item 4.
    int item = (local ? 1 : 3) + what;
    char text[256] = "";
    int32_t number = 0;
    void *place = what == 0 ? static_cast<void *>(text) : static_cast<void *>(&number);
    // A single request tag, ending with a {0, 0} terminator; the plugin writes either into text or
    // into number, depending on the item.
    cxTagItem tags[2] = {{static_cast<uintptr_t>(item), reinterpret_cast<intptr_t>(place)}, {0, 0}};
    int rc = CallPluginEntry(c->adapter, c->adapter->GetConnectionInfo, c->handle, tags);
    if (rc) return rc;
    // Forces termination in case the plugin filled the whole buffer.
    text[sizeof text - 1] = 0;
    if (what == 0)
        lua_pushstring(L, text);
    else
        lua_pushnumber(L, number);
    return 1;
}

// Servers answer only local queries: a remote query with the server type falls through to
// ERR_WRONGUSAGE.
int AddressQuery(lua_State *L, bool local, int what) {
    CheckArgCount(L, 1, 2, 0, 0);
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    int type = luaL_optint(L, 2, kTypeConnection);
    if (type == kTypeConnection) {
        cxConnectionNode *n;
        if (int err = FindConnection(id, &n)) return err;
        cxConnection *c = n->connection;
        if (c->adapter) return PushAdapterInfo(L, c, local, what);
        auto *s = static_cast<cxNetSocket *>(c->handle);
        return PushSocketAddress(L, s->fd, s->family, local, what);
    }
    if (type == kTypeServer && local) {
        cxServerNode *n;
        if (int err = FindServer(id, &n)) return err;
        return PushSocketAddress(L, n->socket->fd, n->socket->family, true, what);
    }
    if (type == kTypeUdp) {
        cxUdpNode *n;
        if (int err = FindUdpObject(id, &n)) return err;
        // Only UDP client objects have a peer to ask about.
        if (!local && n->mode != CX_UDPCLIENT) return ERR_WRONGUSAGE;
        // An object without a socket still knows its family, so the protocol is answered while
        // address and port give ENOTCONN.
        if (n->socket->fd < 0) {
            if (what == 2) {
                lua_pushnumber(L, FamilyToProtocol(n->socket->family));
                return 1;
            }
            SetErrorDetail(OsGetSocketErrorText(ENOTCONN));
            return ERR_SOCKET;
        }
        return PushSocketAddress(L, n->socket->fd, n->socket->family, local, what);
    }
    return ERR_WRONGUSAGE;
}

// The six commands differ only in which end they query (remote or local) and in the item: 0
// address, 1 port, 2 protocol.
int CmdGetConnectionIP(lua_State *L) { return AddressQuery(L, false, 0); }
int CmdGetConnectionPort(lua_State *L) { return AddressQuery(L, false, 1); }
int CmdGetConnectionProtocol(lua_State *L) { return AddressQuery(L, false, 2); }
int CmdGetLocalIP(lua_State *L) { return AddressQuery(L, true, 0); }
int CmdGetLocalPort(lua_State *L) { return AddressQuery(L, true, 1); }
int CmdGetLocalProtocol(lua_State *L) { return AddressQuery(L, true, 2); }

int CmdGetHostName(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    if (int err = InitNetwork()) return err;
    char name[256];
    if (gethostname(name, sizeof name) != 0) return ERR_HOSTNAME;
    // gethostname may leave a truncated name unterminated, so the last byte is set by hand.
    name[sizeof name - 1] = 0;
    lua_pushstring(L, name);
    return 1;
}

// The IPv4 lookup of ToIP and ToHostName: by address for a dotted
// address, else by name.
int LookupV4(const char *host, char *official, size_t officialSize, char *address, size_t addressSize) {
    in_addr a;
    // inet_aton succeeding means a numeric IPv4 text, which is resolved by address; anything else
    // is treated as a name. Both paths fill the official name and the address text.
    int rc = inet_aton(host, &a) ? OsGetHostByAddr(host, official, officialSize, address, addressSize)
                                 : OsGetHostByName(host, official, officialSize, address, addressSize);
    if (rc != 0) {
        SetErrorDetail(OsGetHostErrorText(rc));
        return ERR_SOCKET;
    }
    return 0;
}

int CmdToIP(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    const char *host = luaL_checklstring(L, 1, nullptr);
    int protocol = luaL_optint(L, 2, GetNetworkProtocol());
    // Only the two explicit families are accepted, and this also applies to the value taken from
    // the global setting.
    if (protocol != CX_IPV4 && protocol != CX_IPV6) return ERR_WRONGUSAGE;
    if (int err = InitNetwork()) return err;
    if (protocol == CX_IPV4) {
        in_addr a;
        if (inet_aton(host, &a)) {
            // already an address: its own numeric text, whether or not a
            // reverse lookup knows a name for it
            lua_pushstring(L, inet_ntoa(a));
            return 1;
        }
        char official[256], address[64];
        if (int err = LookupV4(host, official, sizeof official, address, sizeof address)) return err;
        lua_pushstring(L, address);
        return 1;
    }
    addrinfo hints{};
    hints.ai_family = AF_INET6;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    // Only the first IPv6 result is used, and the port that OsFormatAddress reports is discarded.
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
        SetErrorDetail("cannot resolve hostname");
        return ERR_SOCKET;
    }
    char text[64];
    int port = 0;
    int rc = OsFormatAddress(res->ai_addr, res->ai_addrlen, text, sizeof text, &port);
    freeaddrinfo(res);
    if (rc) {
        SetErrorDetail(OsGetAddrInfoErrorText(rc));
        return ERR_SOCKET;
    }
    lua_pushstring(L, text);
    return 1;
}

// Always an IPv4 lookup; the result is the official name, which for a numeric address comes from
// the reverse lookup.
int CmdToHostName(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    const char *host = luaL_checklstring(L, 1, nullptr);
    if (int err = InitNetwork()) return err;
    char official[256], address[64];
    if (int err = LookupV4(host, official, sizeof official, address, sizeof address)) return err;
    lua_pushstring(L, official);
    return 1;
}

int CmdResolveHostName(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    const char *host = luaL_checklstring(L, 1, nullptr);
    if (int err = InitNetwork()) return err;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *res = nullptr;
    // The table is pushed before the lookup so that a failed resolution still returns an empty
    // table rather than an error.
    lua_newtable(L);
    if (getaddrinfo(host, nullptr, &hints, &res) != 0) return 1;
    int row = 0;
    for (addrinfo *a = res; a; a = a->ai_next) {
        char text[64];
        int port = 0;
        // Unformattable entries are skipped without leaving gaps, since row advances only on
        // success; rows are numbered from 0.
        if (OsFormatAddress(a->ai_addr, a->ai_addrlen, text, sizeof text, &port) != 0) continue;
        lua_newtable(L);
        SetTableNumber(L, "protocol", FamilyToProtocol(a->ai_family));
        SetTableString(L, "address", text);
        lua_rawseti(L, -2, row++);
    }
    freeaddrinfo(res);
    return 1;
}

// Reports 1 only if a plain TCP connection to the probe host succeeds, and closes that connection
// at once. A user abort is passed on; every other failure means 0.
int CmdIsOnline(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    int online = 0;
    if (InitNetwork() == 0) {
        cxConnection *c = nullptr;
        int err = OpenTcpConnection(L, g_probeHost.c_str(), g_probePort, GetNetworkProtocol(), "", 0, &c);
        if (err == ERR_USERABORT) return err;
        if (err == 0) {
            online = 1;
            FreeConnection(c);
        }
    }
    lua_pushnumber(L, online);
    return 1;
}

int CmdGetMACAddress(lua_State *L) {
    CheckArgCount(L, 0, 0, 0, 0);
    char mac[18];
    // Scripts get the string "Unknown" whenever OsGetMacAddress reports failure.
    lua_pushstring(L, OsGetMacAddress(mac) ? mac : "Unknown");
    return 1;
}

int CmdSetNetworkTimeout(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    int ms = luaL_checkint(L, 1);
    // Zero is accepted; only negative values are refused.
    if (ms < 0) return ERR_WRONGUSAGE;
    SetNetworkTimeoutMs(ms);
    return 0;
}

int CmdSetNetworkProtocol(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    // The value is passed on without a range check here.
    SetNetworkProtocolSetting(luaL_checkint(L, 1));
    return 0;
}

// Registered both as Lua globals and as the "network" command library; the null pair ends the
// list.
const luaL_reg kCommands[] = {
    {"OpenConnection", CmdOpenConnection},
    {"CloseConnection", CmdCloseConnection},
    {"CreateServer", CmdCreateServer},
    {"CloseServer", CmdCloseServer},
    {"SendData", CmdSendData},
    {"ReceiveData", CmdReceiveData},
    {"GetConnectionIP", CmdGetConnectionIP},
    {"GetConnectionPort", CmdGetConnectionPort},
    {"GetHostName", CmdGetHostName},
    {"ToIP", CmdToIP},
    {"ToHostName", CmdToHostName},
    {"DownloadFile", CmdDownloadFile},
    {"UploadFile", CmdUploadFile},
    {"SetNetworkTimeout", CmdSetNetworkTimeout},
    {"GetLocalIP", CmdGetLocalIP},
    {"GetLocalPort", CmdGetLocalPort},
    {"CreateUDPObject", CmdCreateUDPObject},
    {"CloseUDPObject", CmdCloseUDPObject},
    {"SendUDPData", CmdSendUDPData},
    {"ReceiveUDPData", CmdReceiveUDPData},
    {"IsOnline", CmdIsOnline},
    {"GetMACAddress", CmdGetMACAddress},
    {"GetConnectionProtocol", CmdGetConnectionProtocol},
    {"GetLocalProtocol", CmdGetLocalProtocol},
    {"SetNetworkProtocol", CmdSetNetworkProtocol},
    {"ResolveHostName", CmdResolveHostName},
    {nullptr, nullptr},
};

// The null-named entry ends the list.
const luaL_Const kConstants[] = {
    {"IPAUTO", nullptr, CX_IPAUTO},
    {"IPV4", nullptr, CX_IPV4},
    {"IPV6", nullptr, CX_IPV6},
    {"IPUNKNOWN", nullptr, CX_IPUNKNOWN},
    {"RECEIVEALL", nullptr, CX_RECEIVEALL},
    {"RECEIVEBYTES", nullptr, CX_RECEIVEBYTES},
    {"RECEIVELINE", nullptr, CX_RECEIVELINE},
    {"FTPASCII", nullptr, 97},
    {"FTPBINARY", nullptr, 105},
    {"DOWNLOADFILE_STATUS", nullptr, 0},
    {"UPLOADFILE_STATUS", nullptr, 0},
    {"UPLOADFILE_RESPONSE", nullptr, 1},
    {"NETWORKCONNECTION", nullptr, kTypeConnection},
    {"NETWORKSERVER", nullptr, kTypeServer},
    {"NETWORKUDP", nullptr, kTypeUdp},
    {"RECEIVEDATA_PACKET", nullptr, 0},
    {"UDPSERVER", nullptr, CX_UDPSERVER},
    {"UDPCLIENT", nullptr, CX_UDPCLIENT},
    {"UDPNONE", nullptr, CX_UDPNONE},
    {nullptr, nullptr, 0},
};

} // namespace

extern "C" void SetOnlineProbe(const char *host, int port) {
    g_probeHost = host ? host : "example.com";
    g_probePort = port > 0 ? port : 80;
}

// MarkNetworkLibraryOpen comes last, because NetWaitItems watches no sockets until it has run.
extern "C" int OpenNetworkLibrary(lua_State *L) {
    luaL_openlib(L, nullptr, kCommands, 0);
    if (int err = AddCommandLibrary(kCommands, "network")) return err;
    luaL_openconstants(L, kConstants, 0);
    RegisterObjectList(GetConnectionList());
    RegisterObjectList(GetServerList());
    RegisterObjectList(GetUdpList());
    MarkNetworkLibraryOpen();
    return 0;
}

extern "C" void InstallNetworkHooks(void) {
    // WaitEvent wakes when a socket the script listens for is ready.
    OsSetWaitSource(NetWaitItems);
    // Static storage keeps the address handed to SetNetEventSource valid after this function
    // returns. The entries are the UDP, accept, data and close checks of the object lists.
    static const cxNetEventSource events = {CheckUdpData, CheckServerConnect, CheckConnectionData,
                                            CheckConnectionClose};
    SetNetEventSource(&events);
}

// Undoes InstallNetworkHooks in reverse order, so no event check is reachable once the wait source
// is gone.
extern "C" void RemoveNetworkHooks(void) {
    SetNetEventSource(nullptr);
    OsSetWaitSource(nullptr);
}
