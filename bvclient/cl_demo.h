// Demos of the internet client (.bvd): the packets the client received and
// the commands it sent, each record stamped with the client's realtime.
// A recording begins with synthetic packets that rebuild the sign-on state;
// playback feeds the records through the same packet reading, channel and
// parsing as a live game.
#pragma once

#include <cstdint>

#include "bvclient/client.h"

// Record types.
enum : uint8_t { DEMO_CMD = 0, DEMO_PACKET = 1, DEMO_SEQUENCES = 2 };

enum {
  DEMO_CMD_SIZE = 36,         // the command (24 bytes) and the view angles
  DEMO_SIGNON_FLUSH = 725,    // synthetic packets are written past this size
  DEMO_SIGNON_PAYLOAD = MAX_MSGLEN - 8,  // a synthetic packet's room after its header
};

// While recording: the frame's command and the view angles.
void CL_WriteDemoCmd(const clientframe *frame);
// While recording: a packet as received.
void CL_WriteDemoMessage(const sizebuf *message);
// While recording: messages as a sequenced packet whose header carries the
// sequence twice.
void CL_WriteRecordDemoMessage(const sizebuf *message, int sequence);
// While recording: the channel's outgoing and incoming sequences.
void CL_WriteSetDemoMessage();

void CL_EndDemoPlayback();
void CL_ReportTimedemo();
// The demo loop's next demo: "playdemo <slot>" in front of the command
// buffer; an empty slot 0 turns the loop off.
void CL_PlayNextDemo();
