// A Hayes modem on the far end of a COM port (STANDIN_COMn=modem or
// modem:host:port), between the port's UART and a telephone line that the
// stand-in carries on TCP.  The UART feeds it the bytes it transmits and
// DTR, takes the bytes it has for the host and its signal lines.
#pragma once

#include <cstdint>
#include <string>

struct hayes_modem;

// answer_address: "host:port" on which calls arrive, or empty (dial-out
// only).  port is the COM port's index, for messages.
hayes_modem *Hayes_Create(int port, const std::string &answer_address);
void Hayes_Destroy(hayes_modem *m);
// The UART's programmed rate, shown in "CONNECT <baud>".
void Hayes_SetBaud(hayes_modem *m, unsigned baud);
void Hayes_FromHost(hayes_modem *m, uint8_t byte);
// The next byte for the host, if any.
bool Hayes_ToHost(hayes_modem *m, uint8_t *byte);
void Hayes_SetDtr(hayes_modem *m, bool on);
// Modem status bits 4-7: CTS 10h, DSR 20h, RI 40h, DCD 80h.
uint8_t Hayes_Lines(const hayes_modem *m);
// Looks at the line: calls arriving, the far end's bytes, time-outs.
void Hayes_Poll(hayes_modem *m);
