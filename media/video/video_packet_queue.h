// A queue of demultiplexed packets between the demultiplexer and a decoding
// thread. It has no lock of its own: every call is made under the lock of
// the player's gate, whose condition carries its waits.
#pragma once

#include <stdint.h>

#include "include/calyxtone/cxplugin.h"
#include "media/video/video_decoder.h"

// What a packet weighs in a queue at least, whatever size its decoder gives
// (0 is common): with the queue limits this holds at most 40 sound and 640
// picture packets, where a decoder that leaves sizes at 0 could have the
// whole stream read into memory.
constexpr int64_t kMinPacketWeight = 2048;

struct cxPacketNode {
    cxPacketNode *next;
    cxVideoPacket packet;
    bool flush;  // a marker, no packet
};

struct cxPacketQueue {
    cxPacketNode *head = nullptr, *tail = nullptr;
    int64_t bytes = 0;      // the packets' weight
    bool finished = false;  // the demultiplexer has nothing more

    void Put(cxPacketNode *n);
    // The next node, or null.
    cxPacketNode *Take();
    bool Empty() const { return head == nullptr; }
    // Takes every node off; FreeNodes frees them (outside the lock: it
    // calls the decoder).
    cxPacketNode *Detach();
};

int64_t PacketWeight(const cxVideoPacket &p);
void FreePacketNodes(cxVideoDecoder *d, cxPacketNode *n);
