// Serial ports and modem (see serial.h): UART programming, the interrupt
// handlers and their rings, status tracking, the Hayes dialogue and the
// com1 and com2 commands.
#include <cstring>

#include "client/menu.h"
#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/dos.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/net.h"
#include "net/serial.h"
#include "platform/dos/runtime.h"
#include "render_sw/screen.h"

namespace {
// UART_AUTO is a request, not a result: Com_Enable replaces it with the type it detects, and that
// type stays until the auto keyword or a reset asks again.
enum : uint8_t { UART_AUTO = 0, UART_8250 = 1, UART_16550 = 2 };

// UART registers (offsets from the base) and bits.
enum : uint16_t {
  // Offset 2 is the identification register when read and the FIFO control register when written.
  // While LCR_DLAB is set, offsets 0 and 1 reach the divisor's low and high byte instead of data
  // and interrupt enable.
  REG_DATA = 0, REG_IER = 1, REG_IIR = 2, REG_FCR = 2, REG_LCR = 3, REG_MCR = 4, REG_LSR = 5,
  REG_MSR = 6,
};
enum : uint8_t {
  LCR_DLAB = 0x80,
  MCR_DTR = 0x01, MCR_RTS = 0x02, MCR_OUT2 = 0x08,
  LSR_DATA = 0x01, LSR_OVERRUN = 0x02, LSR_PARITY = 0x04, LSR_FRAMING = 0x08, LSR_BREAK = 0x10,
  LSR_TEMT = 0x40,
  MSR_CTS = 0x10, MSR_DSR = 0x20, MSR_DCD = 0x80, MSR_SIGNALS = 0xB0,
};
// RING_MASK is 8191 and wraps an index with a bitwise AND, which works only while the ring size is
// a power of two.
enum { PIC_MASK = 0x21, PIC_COMMAND = 0x20, RING_MASK = COM_RING_SIZE - 1 };

const int kDefaultBases[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
const int kDefaultIrqs[4] = {4, 3, 4, 3};

// The state of one port, shared between the main program and its interrupt handler. The handler
// moves in_head and out_tail, the main program in_tail and out_head; code that breaks this
// division, such as EmptyRings and Com_Kick, turns interrupts off first.
struct comport {
  comport *next;
  int32_t base;
  uint8_t modem_status;  // last modem status AND B0h, OR the ignore mask
  uint8_t ignore_mask;   // 10h CTS, 20h DSR, 80h carrier detect
  uint8_t line_status;   // last line status; 02h also on input overflow
  // Raised by the handler and taken down by Com_CheckStatus, so a change in status is reported
  // once and not on every poll.
  int32_t status_updated;
  int32_t enabled, use_modem, modem_initialized, modem_rang;
  double modem_rang_time;
  int32_t modem_connected;
  // Equal indices mean an empty ring and a head one place behind the tail means a full one, so a
  // ring holds at most 8191 bytes.
  int32_t in_head, in_tail, out_head, out_tail;
  uint8_t in_ring[COM_RING_SIZE], out_ring[COM_RING_SIZE];
  uint8_t uart_type, irq, divisor, line_control, port_number, dial_type;
  char clear[COM_CLEAR_SIZE], startup[COM_STARTUP_SIZE], shutdown[COM_SHUTDOWN_SIZE];
  // Holds a partly received line between calls of Modem_ReadLine; response_length counts the
  // characters gathered so far.
  char response[128];
  int32_t response_length;
  int32_t hooked_vector;  // the vector the handler sits on while enabled
  pm_vector saved_vector, wrapper;
  // One entry serves the whole hang-up: each step puts the next procedure into it and schedules it
  // again.
  scheduledcall hangup;
  int32_t hangup_pending;  // the hang-up steps are running
  char name[8];
};

comport *ports[COM_PORTS];
comport *port_list;

// With tail 0 the ring is full at head 8191, since (0 - 1) & 8191 is 8191. Filling that last slot
// would make head equal tail and look like an empty ring.
bool RingFull(int32_t head, int32_t tail) { return head == ((tail - 1) & RING_MASK); }

void Out(const comport *p, uint16_t reg, uint8_t value) {
  dos_writeport8(uint16_t(p->base + reg), value);
}
uint8_t In(const comport *p, uint16_t reg) { return dos_readport8(uint16_t(p->base + reg)); }

// --- interrupt handlers ------------------------------------------------------

// One handler body for both UART types.  The loop ends when the
// identification register shows no pending interrupt (bit 0), which also
// ends it on a port without a UART (FFh).  The register is read once per
// pass: a second read would take away a transmitter-empty report that
// arrived meanwhile, and with it the rest of the transmission.
void ServicePort(comport *p, bool fifo) {
  // The pass limit gets the machine out of the interrupt even when the UART keeps reporting a
  // pending one.
  for (int passes = 0; passes < 64; passes++) {
    uint8_t iir = In(p, REG_IIR);
    if (iir & 1) break;
    // Bits 1 to 3 hold the interrupt's cause. The mask drops the top bits, which a 16550 sets
    // while its FIFOs are on.
    switch (iir & 0x0E) {
      case 0x00:
        // Ignored signals are forced on, so later tests need only ask whether all three bits are
        // set. With CTS ignored (10h) and DSR and carrier present (A0h), the result is B0h, a
        // ready line.
        p->modem_status = uint8_t((In(p, REG_MSR) & MSR_SIGNALS) | p->ignore_mask);
        p->status_updated = 1;
        break;
      case 0x02: {
        // The transmitter has just run empty, so a 16550 takes 16 bytes at once and an 8250 one.
        // If the ring is empty too, nothing is written and the transmitter stays idle until
        // Com_Kick starts it again.
        int count = fifo ? 16 : 1;
        while (count-- > 0 && p->out_tail != p->out_head) {
          Out(p, REG_DATA, p->out_ring[p->out_tail]);
          p->out_tail = (p->out_tail + 1) & RING_MASK;
        }
        break;
      }
      // 0Ch is the 16550's timeout report: bytes are waiting in the FIFO, but too few to reach its
      // trigger level. They are read just like a normal arrival.
      case 0x04:
      case 0x0C:
        do {
          // The byte is read even when the ring has no room for it, because only the read takes
          // back the interrupt. The byte is then dropped and marked as an overrun.
          uint8_t b = In(p, REG_DATA);
          if (RingFull(p->in_head, p->in_tail)) {
            p->line_status |= LSR_OVERRUN;
            p->status_updated = 1;
          } else {
            p->in_ring[p->in_head] = b;
            p->in_head = (p->in_head + 1) & RING_MASK;
          }
        } while (fifo && (In(p, REG_LSR) & LSR_DATA));
        break;
      case 0x06:
        p->line_status = In(p, REG_LSR);
        p->status_updated = 1;
        break;
      default: break;
    }
  }
  // LSR_TEMT means that both the FIFO and the shift register are empty, so 16 bytes fit. This
  // restarts output that was queued while the loop was busy with other causes.
  if (fifo && (In(p, REG_LSR) & LSR_TEMT)) {
    for (int count = 16; count > 0 && p->out_tail != p->out_head; count--) {
      Out(p, REG_DATA, p->out_ring[p->out_tail]);
      p->out_tail = (p->out_tail + 1) & RING_MASK;
    }
  }
  // The end-of-interrupt command goes out after the UART has been served. Without it the interrupt
  // controller would hold back this line and those of lower priority. One command is enough
  // because the IRQs 2 to 7 all belong to the first controller.
  dos_writeport8(PIC_COMMAND, 0x20);
}

// Each port has entry points of its own for both UART types.
template <int N, bool FIFO>
void Handler() {
  // An interrupt brings no arguments, so the port number and UART type are fixed in the template
  // and the port is looked up when the interrupt arrives.
  ServicePort(ports[N], FIFO);
}
// Indexed by port, then by whether the UART is a 16550.
void (*const kHandlers[COM_PORTS][2])() = {{Handler<0, false>, Handler<0, true>},
                                           {Handler<1, false>, Handler<1, true>}};

// --- settings ------------------------------------------------------------------

comport *Port(int port) { return port >= 0 && port < COM_PORTS ? ports[port] : nullptr; }

// The divisor of a baud rate, or 0 when none of 1..255 gives it.
int DivisorOf(int baud) {
  // The divisor has to fit one byte: 115200 / 451 gives 255, while 450 would give 256. The
  // division rounds down, so 56000 gives 2, which really runs at 57600.
  if (baud < 451 || baud > 115200) return 0;
  return 115200 / baud;
}

// Com_Enable takes irq + 8 as the vector and changes the mask of the first interrupt controller
// only, which suits no IRQ above 7.
bool ValidIrq(int irq) { return irq >= 2 && irq <= 7; }

void StoreBaud(comport *p, int baud) {
  int divisor = DivisorOf(baud);
  // Refusing 0 here keeps p->divisor nonzero, which the divisions of 115200 by it rely on.
  if (!divisor) {
    Con_PlainMessage("Invalid baud rate specified\n");
    return;
  }
  p->divisor = uint8_t(divisor);
}

void StoreIrq(comport *p, int irq) {
  if (!ValidIrq(irq)) {
    Con_PlainMessage("Invalid IRQ specified\n");
    return;
  }
  p->irq = uint8_t(irq);
}

// The saved settings follow the first port, which they describe.  They are
// looked up by name each time: the variables belong to the net layer and
// may have been declared again since the ports were set up.
void WritePortConfig(const comport *p) {
  if (p->port_number != 0 || !Cvar_Lookup("_config_com_port")) return;
  char text[32];
  Com_sprintf(text, sizeof text, "0x%x", static_cast<unsigned>(p->base));
  Cvar_Assign("_config_com_port", text);
  Com_sprintf(text, sizeof text, "%d", p->irq);
  Cvar_Assign("_config_com_irq", text);
  // This is the rate the divisor really gives, so a request for 56000 is saved as 57600.
  Com_sprintf(text, sizeof text, "%d", 115200 / p->divisor);
  Cvar_Assign("_config_com_baud", text);
  Cvar_Assign("_config_com_modem", p->use_modem ? "1" : "0");
}

void WriteModemConfig(const comport *p) {
  if (p->port_number != 0 || !Cvar_Lookup("_config_modem_dialtype")) return;
  char dial[2] = {char(p->dial_type), 0};
  Cvar_Assign("_config_modem_dialtype", dial);
  Cvar_Assign("_config_modem_clear", p->clear);
  Cvar_Assign("_config_modem_init", p->startup);
  Cvar_Assign("_config_modem_hangup", p->shutdown);
}

void EmptyRings(comport *p) {
  // An interrupt between these stores could move an index that was just cleared. The earlier
  // interrupt state is put back, not simply switched on, so a caller that already runs with
  // interrupts off keeps them off.
  int was = dos_irq_off();
  p->in_head = p->in_tail = 0;
  p->out_head = p->out_tail = 0;
  if (was) dos_irq_on();
}

void SetDtr(const comport *p, bool on) {
  // The other modem control bits are kept: clearing MCR_OUT2 along with DTR would cut the UART off
  // from its interrupt line.
  uint8_t mcr = In(p, REG_MCR);
  Out(p, REG_MCR, on ? uint8_t(mcr | MCR_DTR) : uint8_t(mcr & ~MCR_DTR));
}

// Waits on the clock; the handlers run while it is read.
void WaitSeconds(double seconds) {
  double start = Sys_Seconds();
  while (Sys_Seconds() - start < seconds) Sys_WaitMs(1);
}

// Sends the player back to the menu screen that asked for it.
void ReturnToMenu(const char *reason) {
  // Without a waiting menu nothing happens. The flag is cleared below, so one request leads to one
  // return, and the reason is copied because it may point into the port's response buffer.
  if (!menu_return_on_error) return;
  key_dest = key_menu;
  menu_screen = menu_return_screen;
  menu_return_on_error = 0;
  Str_AssignBounded(menu_return_reason, reason, sizeof menu_return_reason);
}

// Comparing only the prefix lets "CONNECT 9600" count as "CONNECT".
bool Begins(const char *line, const char *prefix) {
  return Str_DiffersN(line, prefix, Str_CharCount(prefix)) == 0;
}

// --- hang-up steps -------------------------------------------------------------

void HangupStep4(void *argument) {
  auto *p = static_cast<comport *>(argument);
  // The line is read only to show it on the console; the hang-up counts as complete whatever the
  // modem answered. Clearing modem_connected is what ends the wait in Com_Shutdown.
  Modem_ReadLine(p->port_number);
  Con_PlainMessage("Hangup complete\n");
  p->modem_connected = 0;
  p->hangup_pending = 0;
}

void HangupStep3(void *argument) {
  auto *p = static_cast<comport *>(argument);
  Modem_Command(p->port_number, p->shutdown);
  p->hangup.procedure = HangupStep4;
  NET_Schedule(&p->hangup, 1.5);
}

// Modem_Hangup drops DTR at 0 s. This step raises it and sends the escape sequence at 1.5 s, step
// 3 sends the shutdown text at 3 s and step 4 finishes at 4.5 s. The steps run from
// NET_RunScheduled, so the program goes on between them.
void HangupStep2(void *argument) {
  auto *p = static_cast<comport *>(argument);
  SetDtr(p, true);
  Modem_Command(p->port_number, "+++");
  p->hangup.procedure = HangupStep3;
  NET_Schedule(&p->hangup, 1.5);
}

// --- the com1 and com2 commands -----------------------------------------------

void PrintSettings(const comport *p) {
  static const char *const kTypes[] = {"auto", "8250", "16550"};
  auto honored = [p](uint8_t bit) { return (p->ignore_mask & bit) ? "ignored" : "honored"; };
  Con_PlainMessage("Settings for COM%i\n", p->port_number + 1);
  Con_PlainMessage("enabled:   %s\n", p->enabled ? "true" : "false");
  Con_PlainMessage("uart:      %s\n", kTypes[p->uart_type <= UART_16550 ? p->uart_type : 0]);
  Con_PlainMessage("port:      %x\n", static_cast<unsigned>(p->base));
  Con_PlainMessage("irq:       %i\n", p->irq);
  Con_PlainMessage("baud:      %i\n", 115200 / p->divisor);
  Con_PlainMessage("CTS:       %s\n", honored(MSR_CTS));
  Con_PlainMessage("DSR:       %s\n", honored(MSR_DSR));
  Con_PlainMessage("CD:        %s\n", honored(MSR_DCD));
  if (p->use_modem) {
    Con_PlainMessage("type:      Modem\n");
    Con_PlainMessage("clear:     %s\n", p->clear);
    Con_PlainMessage("startup:   %s\n", p->startup);
    Con_PlainMessage("shutdown:  %s\n", p->shutdown);
  } else {
    Con_PlainMessage("type:      Direct connect\n");
  }
}

// The argument after a keyword, or null when there is none.
const char *ValueAfter(int i) { return i + 1 < Cmd_ArgCount() ? Cmd_Arg(i + 1) : nullptr; }

int FindKeyword(const char *keyword) {
  // Argument 0 is the command's own name, which leaves 0 free to mean that the keyword is absent.
  for (int i = 1; i < Cmd_ArgCount(); i++)
    if (!Str_DiffersNoCase(Cmd_Arg(i), keyword)) return i;
  return 0;
}

// A numeric setting: refused while enabled, applied by store.
void NumberKeyword(comport *p, const char *keyword, void (*store)(comport *, int)) {
  int i = FindKeyword(keyword);
  if (!i) return;
  // While the port is enabled, its handler and the UART work with the current values.
  if (p->enabled) {
    Con_PlainMessage("COM port must be disabled to change %s\n", keyword);
    return;
  }
  const char *value = ValueAfter(i);
  // A keyword at the end of the line passes 0, which StoreIrq and StoreBaud refuse with their
  // message.
  store(p, value ? Str_ToInt(value) : 0);
}

void TextKeyword(const char *keyword, char *field, size_t size) {
  int i = FindKeyword(keyword);
  if (!i) return;
  const char *value = ValueAfter(i);
  // A keyword without a value empties the text, and Modem_Init skips an empty clear or startup
  // text.
  Str_AssignBounded(field, value ? value : "", size);
}

void Com_Command_f() {
  // The fourth character of the name selects the port: "com2" gives '2' - '1', which is 1.
  comport *p = Port(Cmd_Arg(0)[3] - '1');
  if (!p) return;
  if (Cmd_ArgCount() == 1) {
    PrintSettings(p);
    return;
  }
  // Disabling ends the command, so other keywords on the same line have no effect. The cleared
  // flag makes the next enabling run the modem dialogue again.
  if (FindKeyword("disable")) {
    if (p->enabled) Com_Disable(p->port_number);
    p->modem_initialized = 0;
    return;
  }
  if (FindKeyword("reset")) {
    // The port is disabled first because Com_ResetPort changes only the fields and would leave the
    // handler hooked with a different base under it.
    Com_Disable(p->port_number);
    Com_ResetPort(p->port_number);
    return;
  }
  // Settings are applied in this fixed order, whatever order they were typed in, and enable comes
  // last. So "com1 enable irq 3 baud 9600" starts the port with the new values.
  NumberKeyword(p, "port", [](comport *q, int n) { q->base = n; });
  NumberKeyword(p, "irq", StoreIrq);
  NumberKeyword(p, "baud", StoreBaud);
  static const struct {
    const char *name;
    uint8_t type;
  } kUarts[] = {{"8250", UART_8250}, {"16550", UART_16550}, {"auto", UART_AUTO}};
  for (const auto &u : kUarts) {
    if (!FindKeyword(u.name)) continue;
    // The hooked handler was chosen for the present type, so the type cannot change beneath it.
    if (p->enabled)
      Con_PlainMessage("COM port must be disabled to change uart\n");
    else
      p->uart_type = u.type;
  }
  if (FindKeyword("pulse")) p->dial_type = 'P';
  if (FindKeyword("tone")) p->dial_type = 'T';
  if (FindKeyword("direct")) p->use_modem = 0;
  if (FindKeyword("modem")) p->use_modem = 1;
  TextKeyword("clear", p->clear, sizeof p->clear);
  if (FindKeyword("startup")) {
    TextKeyword("startup", p->startup, sizeof p->startup);
    // The modem has not seen the new startup text, so the dialogue has to run again.
    p->modem_initialized = 0;
  }
  TextKeyword("shutdown", p->shutdown, sizeof p->shutdown);
  static const struct {
    const char *off, *on;
    uint8_t bit;
  } kSignals[] = {{"-cts", "+cts", MSR_CTS}, {"-dsr", "+dsr", MSR_DSR}, {"-cd", "+cd", MSR_DCD}};
  for (const auto &s : kSignals) {
    if (FindKeyword(s.off)) {
      p->ignore_mask |= s.bit;
      // The bit is set in the status at once, so an absent signal stops counting as lost before
      // the next modem status interrupt.
      p->modem_status |= s.bit;
    }
    if (FindKeyword(s.on)) {
      p->ignore_mask = uint8_t(p->ignore_mask & ~s.bit);
      // The old bit may have been forced on by the ignore mask, so the real state is read from the
      // UART.
      p->modem_status = uint8_t((In(p, REG_MSR) & MSR_SIGNALS) | p->ignore_mask);
    }
  }
  WritePortConfig(p);
  WriteModemConfig(p);
  if (FindKeyword("enable")) {
    if (!p->enabled) Com_Enable(p->port_number);
    // Com_Enable can fail, so enabled is tested again before the modem is spoken to.
    if (p->enabled && p->use_modem && !p->modem_initialized) Modem_Init(p->port_number);
  }
}
}  // namespace

// --- start-up and settings -----------------------------------------------------

void Com_Startup() {
  // The commands keep their names for the life of the program: a name in
  // the port's hunk block would go with the memory the block lived on,
  // while the command outlives it.
  static const char *const command_names[COM_PORTS] = {"com1", "com2"};
  port_list = nullptr;
  // Counting down and adding at the front leaves COM1 first in port_list.
  for (int i = COM_PORTS - 1; i >= 0; i--) {
    auto *p = static_cast<comport *>(Hunk_Alloc(sizeof(comport), "comport"));
    if (!p) Sys_Fatal("Hunk alloc failed for com port\n");
    p->port_number = uint8_t(i);
    Com_sprintf(p->name, sizeof p->name, "com%u", static_cast<unsigned>(i + 1));
    p->next = port_list;
    port_list = p;
    ports[i] = p;
    Cmd_AddCommand(command_names[i], Com_Command_f);
    // This has to follow the store into ports[i], because Com_ResetPort finds the port through
    // that array.
    Com_ResetPort(i);
  }
  net_get_port_config = Com_GetPortSettings;
  net_set_port_config = Com_SetPortSettings;
  net_get_modem_config = Com_GetModemSettings;
  net_set_modem_config = Com_SetModemSettings;
}

// Sets the fields only, without touching the UART or the interrupt vector; an enabled port has to
// be disabled first.
void Com_ResetPort(int port) {
  comport *p = Port(port);
  if (!p) return;
  p->use_modem = 0;
  p->uart_type = UART_AUTO;
  p->irq = uint8_t(kDefaultIrqs[port]);
  p->base = kDefaultBases[port];
  // All three signals start out ignored, so a cable without them counts as ready. The -2 status
  // appears only after a signal is honored.
  p->ignore_mask = MSR_SIGNALS;
  p->modem_status = MSR_SIGNALS;
  p->line_status = 0;
  // 115200 / 2 gives 57600 baud; the line control value below means 8 data bits, no parity and one
  // stop bit.
  p->divisor = 2;
  p->line_control = 3;
  p->dial_type = 'T';
  Str_Assign(p->clear, "ATZ");
  p->startup[0] = 0;
  Str_Assign(p->shutdown, "AT H");
  p->modem_initialized = p->modem_rang = p->modem_connected = 0;
  p->in_head = p->in_tail = p->out_head = p->out_tail = 0;
  p->status_updated = 0;
}

void Com_Shutdown() {
  for (comport *p = port_list; p; p = p->next) {
    if (!p->enabled) continue;
    if (p->modem_connected && !p->hangup_pending) Modem_Hangup(p->port_number);
    // The hang-up steps take 4.5 s; a stopped clock must not keep us here.
    double start = Sys_Seconds();
    // The hang-up steps run only when the schedule is run, so this loop does it. The port stays
    // enabled meanwhile because the "+++" and the shutdown text still have to go out.
    while (p->modem_connected && Sys_Seconds() - start < 10.0) {
      NET_RunScheduled();
      Sys_WaitMs(10);
    }
    Com_Disable(p->port_number);
  }
}

void Com_GetPortSettings(int port, int *base, int *irq, int *baud, int *use_modem) {
  const comport *p = Port(port);
  // An unknown port leaves the caller's four variables untouched.
  if (!p) return;
  *base = p->base;
  *irq = p->irq;
  *baud = 115200 / p->divisor;
  *use_modem = p->use_modem;
}

void Com_SetPortSettings(int port, int base, int irq, int baud, int use_modem) {
  comport *p = Port(port);
  if (!p) return;
  if (use_modem) {
    // The replacement comes before the divisor is worked out: 14400 on a modem becomes 19200 with
    // divisor 6, while a direct line keeps 14400 with divisor 8.
    if (baud == 14400) baud = 19200;
    if (baud == 28800) baud = 38400;
  }
  p->base = base;
  // The new IRQ and divisor reach the hardware at the next Com_Enable.
  StoreIrq(p, irq);
  StoreBaud(p, baud);
  p->use_modem = use_modem ? 1 : 0;
  WritePortConfig(p);
}

void Com_GetModemSettings(int port, char *dialtype, char *clear, char *startup, char *shutdown) {
  const comport *p = Port(port);
  if (!p) return;
  *dialtype = char(p->dial_type);
  Str_Assign(clear, p->clear);
  Str_Assign(startup, p->startup);
  Str_Assign(shutdown, p->shutdown);
}

void Com_SetModemSettings(int port, const char *dialtype, const char *clear, const char *startup,
                          const char *shutdown) {
  comport *p = Port(port);
  if (!p) return;
  // A null or empty dial type keeps the present one, while a null text below becomes an empty
  // text.
  if (dialtype && dialtype[0]) p->dial_type = uint8_t(dialtype[0]);
  Str_AssignBounded(p->clear, clear ? clear : "", sizeof p->clear);
  Str_AssignBounded(p->startup, startup ? startup : "", sizeof p->startup);
  Str_AssignBounded(p->shutdown, shutdown ? shutdown : "", sizeof p->shutdown);
  p->modem_initialized = 0;
  WriteModemConfig(p);
}

// --- enabling ------------------------------------------------------------------

void Com_Enable(int port) {
  comport *p = Port(port);
  if (!p) return;
  if (p->enabled) {
    Con_PlainMessage("Already enabled\n");
    return;
  }
  // What the UART holds from before is dropped; a port without a UART
  // reads FFh everywhere, so the reads are bounded.
  Out(p, REG_IER, 0);
  for (int i = 0; i < 16 && (In(p, REG_LSR) & LSR_DATA); i++) In(p, REG_DATA);
  // The status is taken now, so Com_Dial can judge the line before the first modem status
  // interrupt arrives.
  p->modem_status = uint8_t((In(p, REG_MSR) & MSR_SIGNALS) | p->ignore_mask);
  p->line_status = In(p, REG_LSR);
  // Reading the registers takes back interrupts left pending, so the handler does not start on old
  // causes. The loop ends once bit 0 says that nothing is pending.
  for (int i = 0; i < 16; i++) {
    uint8_t iir = In(p, REG_IIR);
    if (iir & 1) break;
    if ((iir & 0x0E) == 0x04) In(p, REG_DATA);
  }

  if (p->uart_type == UART_AUTO) {
    Out(p, REG_FCR, 1);
    // The write above turns the FIFOs on. A 16550 answers with the top two bits of the
    // identification register set, which is at least C0h or 192; an 8250 leaves them clear.
    p->uart_type = In(p, REG_IIR) > 191 ? UART_16550 : UART_8250;
  }
  // IRQs 0 to 7 arrive at vectors 8 to 15, so IRQ 4 uses vector 12.
  int vector = p->irq + 8;
  dpmi_get_pm_vector(vector, &p->saved_vector);
  // 87h turns the FIFOs on, empties both and asks for an interrupt at 8 received bytes. That
  // leaves room for 8 more before the 16-byte FIFO overflows.
  Out(p, REG_FCR, p->uart_type == UART_16550 ? 0x87 : 0);

  // The handlers are ordinary functions, so the vector needs a wrapper around them. On failure the
  // vector is still the old one and enabled stays 0, which is how the callers notice.
  if (rt_make_iret_wrapper(kHandlers[port][p->uart_type == UART_16550], &p->wrapper) != 0) {
    Con_PlainMessage("serial: protected mode callback allocation failed\n");
    return;
  }
  dos_irq_off();
  dpmi_set_pm_vector(vector, &p->wrapper);
  // Remembered because p->irq may be changed by Com_SetPortSettings before Com_Disable undoes this
  // hook.
  p->hooked_vector = vector;
  // A clear bit lets the line through. For IRQ 4 a mask of B8h becomes A8h, and the other lines
  // keep their state.
  dos_writeport8(PIC_MASK, uint8_t(dos_readport8(PIC_MASK) & ~(1u << p->irq)));
  dos_irq_on();

  dos_writeport8(PIC_COMMAND, 0xC2);  // IRQ 2 lowest: IRQ 3 is served first

  // With the divisor latch open, the next two writes set its low byte and its high byte, which is
  // 0. Restoring the line control closes the latch; otherwise later data writes would change the
  // speed.
  Out(p, REG_LCR, uint8_t(p->line_control | LCR_DLAB));
  Out(p, REG_DATA, p->divisor);
  Out(p, REG_IER, 0);
  Out(p, REG_LCR, p->line_control);
  // On a PC, OUT2 connects the UART's interrupt output to the interrupt line; without it the
  // handler would not be called.
  Out(p, REG_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
  p->enabled = 1;
  // Turns on all four causes: received data, empty transmitter, line status and modem status. It
  // comes last, when the handler, the speed and the control lines are ready.
  Out(p, REG_IER, 0x0F);
}

void Com_Disable(int port) {
  comport *p = Port(port);
  if (!p) return;
  if (!p->enabled) {
    Con_PlainMessage("Already disabled\n");
    return;
  }
  // The order matters: the UART is silenced, its line masked and the old vector restored before
  // the wrapper is freed. An interrupt through a freed wrapper would run into released memory.
  Out(p, REG_IER, 0);
  int irq = p->hooked_vector - 8;
  dos_writeport8(PIC_MASK, uint8_t(dos_readport8(PIC_MASK) | (1u << irq)));
  dos_irq_off();
  dpmi_set_pm_vector(p->hooked_vector, &p->saved_vector);
  dos_irq_on();
  rt_free_iret_wrapper(&p->wrapper);
  p->enabled = 0;
}

void Com_Open(int port) {
  comport *p = Port(port);
  if (!p || p->enabled) return;
  Com_Enable(port);
  if (p->enabled && p->use_modem && !p->modem_initialized) Modem_Init(port);
}

void Com_Close(int port) {
  comport *p = Port(port);
  if (!p) return;
  double start = Sys_Seconds();
  while (p->out_head != p->out_tail && Sys_Seconds() - start < 1.0) Sys_WaitMs(1);
  // Modem_Hangup empties the rings, so the wait above gives the last messages their chance. The
  // hang-up then goes on in scheduled steps and the port stays enabled.
  if (p->use_modem && p->modem_connected) Modem_Hangup(port);
}

void Com_HangupIfConnected(int port) {
  comport *p = Port(port);
  if (p && p->use_modem && p->modem_connected) Modem_Hangup(port);
}

// --- bytes and status ----------------------------------------------------------

int Com_CheckStatus(int port) {
  comport *p = Port(port);
  if (!p || !p->status_updated) return 0;
  // Cleared before the status bytes are read, so an interrupt arriving from here on raises it
  // again and its news is picked up by the next call.
  p->status_updated = 0;
  int result = 0;
  static const struct {
    uint8_t bit;
    const char *text;
  } kLineErrors[] = {{LSR_OVERRUN, "Serial overrun error\n"},
                     {LSR_PARITY, "Serial parity error\n"},
                     {LSR_FRAMING, "Serial framing error\n"},
                     {LSR_BREAK, "Serial break detect\n"}};
  for (const auto &e : kLineErrors) {
    if (!(p->line_status & e.bit)) continue;
    Con_DevMessage(DEVFLAG_NET, "%s", e.text);
    result = -1;
  }
  // Each error is reported once.
  p->line_status = uint8_t(p->line_status & ~(LSR_OVERRUN | LSR_PARITY | LSR_FRAMING | LSR_BREAK));
  // All signals present or ignored leaves only the line errors to report. A status of 30h lacks
  // the carrier bit 80h, so it prints the carrier message and gives -2, even when a line error was
  // found as well.
  if ((p->modem_status & MSR_SIGNALS) == MSR_SIGNALS) return result;
  if (!(p->modem_status & MSR_CTS)) Con_PlainMessage("Serial lost CTS\n");
  if (!(p->modem_status & MSR_DSR)) Con_PlainMessage("Serial lost DSR\n");
  if (!(p->modem_status & MSR_DCD)) Con_PlainMessage("Serial lost Carrier\n");
  return -2;
}

int Com_ReadByte(int port) {
  comport *p = Port(port);
  if (!p) return -3;
  // A status goes ahead of waiting bytes. They stay in the ring, and as the status is reported
  // once, a later call gets to them.
  if (int status = Com_CheckStatus(port)) return status;
  if (p->in_tail == p->in_head) return -3;
  // The byte is taken before the tail moves, because moving the tail gives the slot back to the
  // handler.
  uint8_t b = p->in_ring[p->in_tail];
  p->in_tail = (p->in_tail + 1) & RING_MASK;
  return b;
}

int Com_WriteByte(int port, uint8_t byte) {
  comport *p = Port(port);
  if (!p || RingFull(p->out_head, p->out_tail)) return -1;
  // The byte is in place before the head moves, since the handler may send everything up to
  // out_head. Nothing starts the transmitter here; that is left to Com_Kick.
  p->out_ring[p->out_head] = byte;
  p->out_head = (p->out_head + 1) & RING_MASK;
  return 0;
}

void Com_Kick(int port) {
  comport *p = Port(port);
  if (!p || !p->enabled) return;
  // The handler moves out_tail as well, and an interrupt in the middle could send the same byte
  // twice.
  int was = dos_irq_off();
  // One byte is enough to start: when it has gone, the transmitter-empty interrupt fetches the
  // rest. A busy transmitter needs no start, since its own interrupt is still to come.
  if ((In(p, REG_LSR) & LSR_TEMT) && p->out_tail != p->out_head) {
    uint8_t b = p->out_ring[p->out_tail];
    p->out_tail = (p->out_tail + 1) & RING_MASK;
    Out(p, REG_DATA, b);
  }
  if (was) dos_irq_on();
}

bool Com_IsEnabled(int port) { return Port(port) && Port(port)->enabled; }
bool Com_IsModem(int port) { return Port(port) && Port(port)->use_modem; }
// An unknown port counts as empty, so a loop waiting for its output would end.
bool Com_OutputEmpty(int port) { return !Port(port) || Port(port)->out_head == Port(port)->out_tail; }
int Com_OutputRoom(int port) {
  const comport *p = Port(port);
  // An empty ring with both indices 0 gives -1 & 8191, which is 8191. A full one with tail 0 and
  // head 8191 gives -8192 & 8191, which is 0.
  return p ? (p->out_tail - p->out_head - 1) & RING_MASK : 0;
}
bool Modem_IsConnected(int port) { return Port(port) && Port(port)->modem_connected; }

// --- the modem dialogue --------------------------------------------------------

int Modem_Command(int port, const char *text) {
  comport *p = Port(port);
  if (!p || Com_CheckStatus(port)) return -1;
  // Bytes from before are dropped, so an old reply still in the ring is not taken as the answer to
  // this command. Unsent output goes too.
  EmptyRings(p);
  for (const char *c = text; *c; c++) Com_WriteByte(port, uint8_t(*c));
  Com_WriteByte(port, '\r');
  Com_Kick(port);
  return 0;
}

const char *Modem_ReadLine(int port) {
  comport *p = Port(port);
  if (!p || Com_CheckStatus(port)) return nullptr;
  while (p->in_tail != p->in_head) {
    uint8_t b = p->in_ring[p->in_tail];
    p->in_tail = (p->in_tail + 1) & RING_MASK;
    // A carriage return ends a line only when characters were gathered, and line feeds are skipped
    // as unprintable. The bytes CR LF O K CR LF therefore give the single line "OK".
    if ((b == '\r' && p->response_length) || p->response_length == 126) {
      // At 126 characters the line is cut: one more character may go to index 126 and the ending
      // zero to 127, the last place in the buffer.
      if (b != '\r' && b >= 32 && b <= 122) p->response[p->response_length++] = char(b);
      p->response[p->response_length] = 0;
      // The text itself stays in the buffer, so the result is good until a later call gathers
      // characters over it.
      p->response_length = 0;
      Con_PlainMessage("%s\n", p->response);
      // Draws a frame now, because the dialogue loops do not return to the caller between lines.
      SCR_ComposeFrame();
      return p->response;
    }
    if (b < 32 || b > 122) continue;
    p->response[p->response_length++] = char(b);
  }
  return nullptr;
}

// Sends a command and reads lines for up to 3 s: 1 on "OK", 0 on
// "ERROR", -1 on no answer.
static int ModemExchange(int port, const char *command) {
  Modem_Command(port, command);
  double start = Sys_Seconds();
  while (Sys_Seconds() - start < 3.0) {
    if (const char *line = Modem_ReadLine(port)) {
      // Other lines, such as the modem's echo of the command, are passed over until an answer or
      // the time limit comes.
      if (Begins(line, "OK")) return 1;
      if (Begins(line, "ERROR")) return 0;
    }
    Sys_WaitMs(1);
  }
  return -1;
}

int Modem_Init(int port) {
  comport *p = Port(port);
  if (!p) return -1;
  Con_PlainMessage("Initializing modem...\n");
  // Dropping every control line for half a second tells the modem that the computer is gone. OUT2
  // is off as well, so the lines have to be restored before the dialogue, whose replies arrive by
  // interrupt.
  Out(p, REG_MCR, 0);
  WaitSeconds(0.5);
  Out(p, REG_MCR, MCR_DTR | MCR_RTS | MCR_OUT2);
  WaitSeconds(0.25);
  bool ok = true;
  if (p->clear[0]) {
    int r = ModemExchange(port, p->clear);
    if (r < 0) Con_PlainMessage("No response - clear failed\n");
    // "ERROR" and silence both stop the initialisation, and a failed clear text keeps the startup
    // text from being sent. With both texts empty the modem counts as initialised at once.
    ok = r > 0;
  }
  if (ok && p->startup[0]) {
    int r = ModemExchange(port, p->startup);
    if (r < 0) Con_PlainMessage("No response - init failed\n");
    ok = r > 0;
  }
  if (!ok) {
    ReturnToMenu("Initialization Failed");
    return -1;
  }
  p->modem_initialized = 1;
  return 0;
}

int Com_Dial(int port, const char *number) {
  comport *p = Port(port);
  if (!p) return -1;
  if ((p->modem_status & MSR_SIGNALS) != MSR_SIGNALS) {
    Con_PlainMessage("Serial: line not ready (");
    if (!(p->modem_status & MSR_CTS)) Con_PlainMessage(" CTS");
    if (!(p->modem_status & MSR_DSR)) Con_PlainMessage(" DSR");
    if (!(p->modem_status & MSR_DCD)) Con_PlainMessage(" CD");
    Con_PlainMessage(" )");
    return -1;
  }
  int was = dos_irq_off();
  p->in_head = p->in_tail = 0;
  if (was) dos_irq_on();
  // Reports and clears any old status, which would otherwise make Modem_Command refuse to send.
  Com_CheckStatus(port);
  // A direct line has nothing to dial, so it succeeds here.
  if (!p->use_modem) {
    menu_return_on_error = 0;
    return 0;
  }

  int32_t saved_dest = key_dest;
  // The console takes the keys while the dialogue runs; each way out below puts the former
  // destination back.
  key_dest = key_console;
  Con_PlainMessage("Dialing...\n");
  char command[64];
  // Tone dialling of 123 gives "AT DT 123".
  Com_sprintf(command, sizeof command, "AT D%c %s", p->dial_type, number);
  Modem_Command(port, command);

  double start = Sys_Seconds();
  const char *reason = "No Response";
  for (;;) {
    if (Sys_Seconds() - start > 60.0) {
      Con_PlainMessage("Dialing failure!\n");
      break;
    }
    // Keys are swallowed while dialling; Escape aborts.
    const int32_t kSwallow = -1000000;
    key_event_count = kSwallow;
    Sys_PumpKeys();
    // A changed count shows that a key event came in during this pump; key_latest alone could
    // still hold an earlier key.
    bool escape = key_event_count != kSwallow && key_latest == K_ESCAPE;
    key_event_count = 0;
    if (escape) {
      // The wait runs to 5 s after dialling began: Escape at 2 s waits another 3 s, and at 6 s not
      // at all. DTR is then held low for 0.75 s to make the modem give up the call.
      Con_PlainMessage("Aborting...\n");
      while (Sys_Seconds() - start < 5.0) Sys_WaitMs(1);
      EmptyRings(p);
      SetDtr(p, false);
      WaitSeconds(0.75);
      SetDtr(p, true);
      reason = "Aborted";
      break;
    }
    const char *line = Modem_ReadLine(port);
    if (!line) {
      Sys_WaitMs(1);
      continue;
    }
    if (Begins(line, "CONNECT")) {
      // Set on the calling side too, because Com_CheckForPeer looks at modem_connected only after
      // modem_rang.
      p->modem_rang = 1;
      p->modem_connected = 1;
      // What is left of the modem's text is dropped, so that it is not read as data from the peer.
      EmptyRings(p);
      key_dest = saved_dest;
      menu_return_on_error = 0;
      return 0;
    }
    static const char *const kFailures[] = {"NO CARRIER", "NO DIALTONE", "NO DIAL TONE",
                                            "NO ANSWER",  "BUSY",        "ERROR"};
    bool failed = false;
    for (const char *f : kFailures) failed = failed || Begins(line, f);
    if (failed) {
      // This points into the port's response buffer, which holds until ReturnToMenu copies it
      // because no further line is read.
      reason = line;
      break;
    }
  }
  key_dest = saved_dest;
  ReturnToMenu(reason);
  return -1;
}

int Com_CheckForPeer(int port) {
  comport *p = Port(port);
  if (!p) return 0;
  Com_CheckStatus(port);
  if (!p->use_modem) return p->in_head != p->in_tail;
  // A modem goes through three states: waiting for "RING", answered and waiting for "CONNECT", and
  // connected. An answered call that brings no connection within 35 s falls back to the first, so
  // the next ring is answered again.
  if (p->modem_rang) {
    if (p->modem_connected) return 1;
    if (Sys_Seconds() - p->modem_rang_time > 35.0) {
      Con_PlainMessage("Unable to establish modem connection\n");
      p->modem_rang = 0;
      return 0;
    }
    const char *line = Modem_ReadLine(port);
    if (line && Begins(line, "CONNECT")) {
      p->modem_connected = 1;
      EmptyRings(p);
      Con_PlainMessage("Modem Connect\n");
      return 1;
    }
    return 0;
  }
  const char *line = Modem_ReadLine(port);
  if (line && Begins(line, "RING")) {
    Modem_Command(port, "ATA");
    // From now on further "RING" lines are ignored, so a call is answered once.
    p->modem_rang = 1;
    p->modem_rang_time = Sys_Seconds();
  }
  return 0;
}

void Modem_Hangup(int port) {
  comport *p = Port(port);
  if (!p || p->hangup_pending) return;
  // A second request while the steps run is refused above, since both would use the same scheduled
  // entry. The function returns at once, and modem_connected stays set until the last step.
  p->hangup_pending = 1;
  Con_PlainMessage("Hanging up modem...\n");
  EmptyRings(p);
  p->modem_rang = 0;
  SetDtr(p, false);
  p->hangup.procedure = HangupStep2;
  p->hangup.argument = p;
  NET_Schedule(&p->hangup, 1.5);
}
