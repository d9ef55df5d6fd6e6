// Serial ports and modem (COM1 and COM2), and the serial net driver's
// framing reader.
//
// The port layer programs an 8250 or 16550 UART per port, moves bytes
// between it and two 8192-byte rings from an interrupt handler, tracks
// line and modem status and runs a Hayes modem dialogue.  It owns the
// console commands com1 and com2.  Its prefix Com_ is apart from the
// common services' Com_sprintf and kin (core/common.h).
//
// Results: Com_ReadByte gives a byte, -1 line status error, -2 modem
// status error, -3 nothing waiting; dialogues give 0 or -1.
#pragma once

#include <cstdint>

struct bsocket;

enum {
  COM_PORTS = 2,
  COM_RING_SIZE = 8192,
  COM_CLEAR_SIZE = 16,
  COM_STARTUP_SIZE = 32,
  COM_SHUTDOWN_SIZE = 16,
};

// Creates both ports, registers com1 and com2, sets the defaults and hands
// the net layer the settings operations.
void Com_Startup();
// Waits for modem hang-ups to finish, then disables every enabled port.
void Com_Shutdown();
void Com_ResetPort(int port);

// The saved settings of a port.  baud must give a divisor of 1..255
// (451..115200) and the IRQ be 2..7; other values are refused with a
// message and the previous one is kept.  A modem at 14400 or 28800 baud
// runs at 19200 or 38400.  The set operations write the settings back
// into the archived _config_com_* and _config_modem_* variables.
void Com_GetPortSettings(int port, int *base, int *irq, int *baud, int *use_modem);
void Com_SetPortSettings(int port, int base, int irq, int baud, int use_modem);
// dialtype is one character ('T' or 'P'); clear holds COM_CLEAR_SIZE
// bytes, startup COM_STARTUP_SIZE and shutdown COM_SHUTDOWN_SIZE.  Longer
// texts are cut to fit.
void Com_GetModemSettings(int port, char *dialtype, char *clear, char *startup, char *shutdown);
void Com_SetModemSettings(int port, const char *dialtype, const char *clear, const char *startup,
                          const char *shutdown);

void Com_Enable(int port);
void Com_Disable(int port);
// Enables the port and initialises a modem not yet initialised.
void Com_Open(int port);
// Lets the output drain (at most 1 s), then hangs up a connected modem.
void Com_Close(int port);
void Com_HangupIfConnected(int port);

int Com_CheckStatus(int port);
int Com_ReadByte(int port);
int Com_WriteByte(int port, uint8_t byte);  // 0, or -1 when the ring is full
// Starts an interrupt-driven transmission when the transmitter is idle.
void Com_Kick(int port);
bool Com_IsEnabled(int port);
bool Com_IsModem(int port);
bool Com_OutputEmpty(int port);
// Bytes the output ring can still take.
int Com_OutputRoom(int port);

int Modem_Command(int port, const char *text);
const char *Modem_ReadLine(int port);
int Modem_Init(int port);
int Com_Dial(int port, const char *number);
// While listening: 1 when a peer is there (input waiting on a direct line,
// an answered call on a modem).
int Com_CheckForPeer(int port);
void Modem_Hangup(int port);
bool Modem_IsConnected(int port);

// The serial driver's framing reader on the port's line, with sock as the
// line's connection and client saying which side this is: 0 no message,
// 1 reliable or control, 2 unreliable (left in net_message), -1 modem
// error.  A null sock resets the line (no frame in progress, nothing
// queued).  For tests and the fuzz target; the driver calls it itself.
int Serial_ReadFrames(int port, bsocket *sock, bool client);
