// UDP objects: datagram sockets bound to a port (server), connected to one
// peer (client), or without a socket until the first send.
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "errors/errors.h"
#include "engine/runtime/runtime.h"
#include "io/net/net_commands.h"
#include "io/net/net_objects.h"
#include "platform/os_socket.h"

namespace {

// Stores the platform's text for socket error e as the error detail and answers the socket error
// code, so a caller can end with a single `return SocketError(errno)`.
int SocketError(int e) {
    SetErrorDetail(OsGetSocketErrorText(e));
    return ERR_SOCKET;
}

// The same for getaddrinfo's nonzero result codes, whose text comes from the resolver's own table
// and not from errno.
int ResolverError(int rc) {
    SetErrorDetail(OsGetAddrInfoErrorText(rc));
    return ERR_SOCKET;
}

// Resolves host and binds the socket to the first candidate address that accepts it. "*" passes a
// null node with AI_PASSIVE, which yields the wildcard address. When no socket exists yet, or the
// existing one is of another family than a candidate, the socket is closed and recreated for that
// candidate's family, so a socket made earlier for a preset protocol may be replaced. Answers 0,
// or the last create or bind error as a socket error.
int BindUdpServer(cxUdpSocket *s, const char *host, int port) {
    char service[16];
    // For example, port 8080 becomes the service text "8080"; 16 bytes hold any int.
    snprintf(service, sizeof service, "%d", port);
    addrinfo hints{};
    hints.ai_family = s->family;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_PASSIVE;
    addrinfo *res = nullptr;
    int rc = getaddrinfo(std::string(host) == "*" ? nullptr : host, service, &hints, &res);
    if (rc != 0) return ResolverError(rc);
    // This is reported only if no candidate sets a code of its own.
    int last = EADDRNOTAVAIL;
    bool bound = false;
    for (addrinfo *a = res; a && !bound; a = a->ai_next) {
        // A family switch closes the old descriptor first, so at most one socket is open per
        // object.
        if (s->fd < 0 || s->family != a->ai_family) {
            OsCloseSocket(s->fd);
            s->fd = OsCreateSocket(a->ai_family, SOCK_DGRAM);
            if (s->fd < 0) {
                // The descriptor stays -1, so the next candidate creates a socket again instead of
                // binding a dead one.
                last = errno;
                continue;
            }
            s->family = a->ai_family;
        }
        if ((last = OsBindSocket(s->fd, a->ai_addr, a->ai_addrlen)) == 0) bound = true;
    }
    freeaddrinfo(res);
    if (!bound) return SocketError(last);
    // Set only after a successful bind, because a socket recreated during the loop was never made
    // non-blocking.
    OsSetSocketNonBlocking(s->fd);
    return 0;
}

} // namespace

// Arguments are an optional ID, a port (default 0), a host (default "*"), a mode (default server)
// and a protocol (default the network setting). All argument checks run before the network starts
// and before an object already under the ID is touched. A family known up front gets its socket at
// once. Family 0 leaves the socket to connect, bind or, in CX_UDPNONE, the first send. Answers the
// automatic ID only when no ID was given.
int CmdCreateUDPObject(lua_State *L) {
    CheckArgCount(L, 1, 5, 0, 0);
    cxOptionalNumber id;
    GetOptionalNumberArg(&id, L, 1);
    lua_Number portNumber = luaL_optnumber(L, 2, 0);
    std::string host = lua_isnoneornil(L, 3) ? "*" : luaL_checklstring(L, 3, nullptr);
    int mode = luaL_optint(L, 4, CX_UDPSERVER);
    int protocol = luaL_optint(L, 5, GetNetworkProtocol());
    // The negated test also rejects NaN. A fraction passes and is truncated: 65535.7 becomes
    // 65535.
    if (!(portNumber >= 0 && portNumber < 65536)) return ERR_WRONGUSAGE;
    int port = static_cast<int>(portNumber);
    if (mode != CX_UDPSERVER && mode != CX_UDPCLIENT && mode != CX_UDPNONE) return ERR_WRONGUSAGE;
    // A client is connected to one peer, so it needs a real host, not the wildcard.
    if (mode == CX_UDPCLIENT && host == "*") return ERR_WRONGUSAGE;
    if (int err = InitNetwork()) return err;
    // The old object under this ID is freed before the new socket exists. A later socket or memory
    // failure therefore leaves the ID empty.
    if (!id.wasNil) {
        if (cxObjectHeader *old = LookupObject(GetUdpList(), cxObjectID{id.value, nullptr}))
            FreeUdpNode(L, reinterpret_cast<cxUdpNode *>(old));
    }
    auto *s = static_cast<cxUdpSocket *>(calloc(1, sizeof(cxUdpSocket)));
    if (!s) return ERR_MEM;
    s->fd = -1;
    s->timeout = {0.0, 0.0, 0.0};
    s->family = ProtocolToFamily(protocol);
    // Every failure after s exists goes through here: it closes whatever descriptor was made
    // (possibly -1) and frees s. The node is added to the list only after all steps succeeded.
    auto fail = [&](int err) {
        OsCloseSocket(s->fd);
        free(s);
        return err;
    };
    if (s->family) {
        s->fd = OsCreateSocket(s->family, SOCK_DGRAM);
        if (s->fd < 0) return fail(SocketError(errno));
        OsSetSocketNonBlocking(s->fd);
    }
    if (mode == CX_UDPCLIENT) {
        if (int err = ConnectSocket(L, host.c_str(), port, SOCK_DGRAM, &s->fd, &s->family)) return fail(err);
    } else if (mode == CX_UDPSERVER) {
        if (int err = BindUdpServer(s, host.c_str(), port)) return fail(err);
    }
    auto *n = static_cast<cxUdpNode *>(calloc(1, sizeof(cxUdpNode)));
    if (!n) return fail(ERR_MEM);
    // When no ID was given (wasNil), the header gets an automatic ID, which is pushed as the
    // result below.
    InitObjectHeader(&n->header, CX_OBJ_UDPOBJECT, id.value, id.wasNil);
    n->socket = s;
    n->mode = mode;
    AddObject(GetUdpList(), &n->header);
    return id.wasNil ? PushObjectID(L, GetObjectID(&n->header)) : 0;
}

int CmdCloseUDPObject(lua_State *L) {
    CheckArgCount(L, 1, 1, 0, 0);
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    cxUdpNode *n;
    if (int err = FindUdpObject(id, &n)) return err;
    FreeUdpNode(L, n);
    return 0;
}

// A client sends to its connected peer and ignores arguments 3 and 4. Server and CX_UDPNONE
// objects need a numeric host and port for each datagram; AI_NUMERICHOST and AI_NUMERICSERV rule
// out any name lookup. An empty datagram is refused. Answers the number of bytes sent.
int CmdSendUDPData(lua_State *L) {
    CheckArgCount(L, 2, 4, 0, 0);
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    size_t length = 0;
    const char *data = luaL_checklstring(L, 2, &length);
    cxUdpNode *n;
    if (int err = FindUdpObject(id, &n)) return err;
    if (length == 0) return ERR_WRONGUSAGE;
    cxUdpSocket *s = n->socket;
    size_t sent = 0;
    int st;
    if (n->mode == CX_UDPCLIENT) {
        // Records the send time in seconds in the timeout record.
        s->timeout.start = static_cast<double>(OsMonotonicMs()) / 1000.0;
        st = OsSendToSocket(s->fd, data, length, nullptr, 0, &sent);
    } else {
        if (lua_isnoneornil(L, 3) || lua_isnoneornil(L, 4)) return ERR_WRONGUSAGE;
        const char *host = luaL_checklstring(L, 3, nullptr);
        lua_Number port = luaL_checknumber(L, 4);
        if (!(port >= 1 && port <= 65535)) return ERR_WRONGUSAGE;
        char service[16];
        snprintf(service, sizeof service, "%d", static_cast<int>(port));
        addrinfo hints{};
        // A socket that already has a family only gets addresses of that family; family 0 accepts
        // any.
        hints.ai_family = s->family;
        hints.ai_socktype = SOCK_DGRAM;
        hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
        addrinfo *res = nullptr;
        int rc = getaddrinfo(host, service, &hints, &res);
        if (rc != 0) return ResolverError(rc);
        // A CX_UDPNONE object without a socket gets one for the first candidate family that can be
        // created, and keeps it for later sends.
        if (s->fd < 0) {
            for (addrinfo *a = res; a; a = a->ai_next) {
                s->fd = OsCreateSocket(a->ai_family, SOCK_DGRAM);
                if (s->fd >= 0) {
                    s->family = a->ai_family;
                    OsSetSocketNonBlocking(s->fd);
                    break;
                }
            }
            if (s->fd < 0) {
                int e = errno;
                freeaddrinfo(res);
                return SocketError(e);
            }
        }
        s->timeout.start = static_cast<double>(OsMonotonicMs()) / 1000.0;
        st = OsSendToSocket(s->fd, data, length, res->ai_addr, res->ai_addrlen, &sent);
        freeaddrinfo(res);
    }
    // OsSendToSocket's status: -2 means the peer refused, -1 means the send would block (reported
    // with EAGAIN's text), and any other nonzero value is an errno.
    if (st == -2) {
        SetErrorDetail("connection refused");
        return ERR_SOCKET;
    }
    if (st == -1) return SocketError(EAGAIN);
    if (st != 0) return SocketError(st);
    lua_pushnumber(L, static_cast<lua_Number>(sent));
    return 1;
}

// Reads at most one datagram and answers its data, the sender's host text and port. With no socket
// yet, or nothing waiting (-1), it answers "", "", 0 instead of an error. The wanted length is
// capped at the object's buffer size.
int CmdReceiveUDPData(lua_State *L) {
    CheckArgCount(L, 1, 2, 0, 0);
    cxObjectID id;
    GetObjectIDArg(&id, L, 1);
    lua_Number wanted = luaL_optnumber(L, 2, CX_NET_BUFFER_SIZE);
    cxUdpNode *n;
    if (int err = FindUdpObject(id, &n)) return err;
    // below 1 is not a length a datagram can be read into
    if (!(wanted >= 1)) return ERR_WRONGUSAGE;
    // For example, 3.9 reads up to 3 bytes, and anything above CX_NET_BUFFER_SIZE reads up to the
    // buffer size.
    size_t length = wanted > CX_NET_BUFFER_SIZE ? CX_NET_BUFFER_SIZE : static_cast<size_t>(wanted);
    cxUdpSocket *s = n->socket;
    // Cleared before reading, so the UDP data check can report the next datagram even when this
    // read finds nothing.
    n->dataReported = 0;
    if (s->fd < 0) {
        lua_pushstring(L, "");
        lua_pushstring(L, "");
        lua_pushnumber(L, 0);
        return 3;
    }
    sockaddr_storage from;
    socklen_t fromLength = 128;
    size_t got = 0;
    int st = OsRecvFromSocket(s->fd, s->buffer, length, &got, reinterpret_cast<sockaddr *>(&from), &fromLength, 0);
    if (st == -1) {
        lua_pushstring(L, "");
        lua_pushstring(L, "");
        lua_pushnumber(L, 0);
        return 3;
    }
    if (st == -2) {
        SetErrorDetail("connection refused");
        return ERR_SOCKET;
    }
    if (st != 0) return SocketError(st);
    // 64 bytes hold any IPv4 or IPv6 numeric address text.
    char host[64];
    int port = 0;
    if (int rc = OsFormatAddress(reinterpret_cast<sockaddr *>(&from), fromLength, host, sizeof host, &port))
        return ResolverError(rc);
    lua_pushlstring(L, reinterpret_cast<const char *>(s->buffer), got);
    lua_pushstring(L, host);
    lua_pushnumber(L, port);
    return 3;
}
