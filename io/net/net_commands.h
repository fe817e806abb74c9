// Commands of the "network" library defined outside net_library.cpp, and
// the test settings of the library.
#pragma once

#include "engine/vm/lua.h"

int CmdDownloadFile(lua_State *L);
int CmdUploadFile(lua_State *L);
int CmdCreateUDPObject(lua_State *L);
int CmdCloseUDPObject(lua_State *L);
int CmdSendUDPData(lua_State *L);
int CmdReceiveUDPData(lua_State *L);

extern "C" {
/* Where IsOnline probes (default example.com port 80); tests point it at a
   loopback listener. */
void SetOnlineProbe(const char *host, int port);
}
