/*
 * Keeps a singly linked FIFO of packet nodes with a running weight; flush markers are queued but
 * never weighed or handed to the decoder, and Detach passes the whole chain to FreePacketNodes for
 * release outside the lock.
 */
#include "media/video/video_packet_queue.h"

#include <stdlib.h>

#include <algorithm>

// Sizes below the floor count as the floor: a packet of size 0 or 100 weighs 2048.
int64_t PacketWeight(const cxVideoPacket &p) { return std::max<int64_t>(p.size, kMinPacketWeight); }

void cxPacketQueue::Put(cxPacketNode *n) {
    n->next = nullptr;
    if (tail) tail->next = n;
    else head = n;
    tail = n;
    if (!n->flush) bytes += PacketWeight(n->packet);
}

cxPacketNode *cxPacketQueue::Take() {
    cxPacketNode *n = head;
    if (!n) return nullptr;
    head = n->next;
    if (!head) tail = nullptr;
    n->next = nullptr;
    if (!n->flush) bytes -= PacketWeight(n->packet);
    return n;
}

cxPacketNode *cxPacketQueue::Detach() {
    cxPacketNode *n = head;
    head = tail = nullptr;
    bytes = 0;
    finished = false;
    return n;
}

void FreePacketNodes(cxVideoDecoder *d, cxPacketNode *n) {
    while (n) {
        cxPacketNode *next = n->next;
        if (!n->flush) DecoderFreePacket(d, &n->packet);
        free(n);
        n = next;
    }
}
