// The 16550 UARTs of the stand-in, programmed through ports as the serial
// driver programs them, with COM1 and COM2 joined by a null-modem cable.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/dos.h"
#include "platform/pc/machine.h"
#include "platform/settings.h"
#include "support/traps.h"

namespace {
// Programs the emulated serial ports register by register, each at a fixed offset from its base
// port, and checks what the other end of the line sees. The fixture joins COM1 to COM2, so a byte
// written to COM1 can raise COM2's interrupt, whose handler records it in com2_irq and com2_irqs
// for the test to inspect. SetUp clears those globals and saves the interrupt mask; TearDown
// undoes the hook, mask and settings. Other tests poll the registers instead, one of them with a
// TCP connection as the line.
const uint16_t COM1 = 0x3F8, COM2 = 0x2F8, COM3 = 0x3E8;

struct seen {
  uint8_t iir, lsr;
  std::vector<uint8_t> bytes;
};
seen com2_irq;
int com2_irqs;

// COM2's handler in miniature: note the cause, drain the FIFO, acknowledge.
void Com2Handler() {
  com2_irqs++;
  com2_irq.iir = dos_readport8(COM2 + 2);
  com2_irq.lsr = dos_readport8(COM2 + 5);
  while (dos_readport8(COM2 + 5) & 1) com2_irq.bytes.push_back(dos_readport8(COM2));
  dos_writeport8(0x20, 0x20);
}

// Bit 7 of the line control register turns the first two ports into the divisor, so the zero
// written to base + 1 is its high byte and leaves the interrupt enables unchanged. 87h turns on
// and empties the FIFOs; 0Bh raises DTR, RTS and OUT2, which on a PC lets the interrupt through.
// Divisor 2 gives 115200 / 2 = 57600 baud.
void Program(uint16_t base, uint8_t divisor, uint8_t lcr) {
  dos_writeport8(base + 3, 0x80 | lcr);
  dos_writeport8(base, divisor);
  dos_writeport8(base + 1, 0);
  dos_writeport8(base + 3, lcr);
  dos_writeport8(base + 2, 0x87);
  dos_writeport8(base + 4, 0x0B);
}

struct Uart : ::testing::Test {
  uint8_t mask = 0;
  void SetUp() override {
    Plat_OverrideSetting("COM1", "loop:COM2");
    com2_irq = seen{};
    com2_irqs = 0;
    mask = dos_readport8(0x21);
  }
  void TearDown() override {
    // COM2 is silenced before its handler is unhooked, so no interrupt can arrive without one.
    dos_writeport8(COM2 + 1, 0);
    dos_writeport8(0x21, mask);
    dos_unhookint(0x0B);
    Plat_OverrideSetting("COM1", nullptr);
    Plat_OverrideSetting("COM3_UART", nullptr);
  }
};
}  // namespace

TEST_F(Uart, DivisorLatchSharesTheDataAndEnablePorts) {
  dos_writeport8(COM1 + 1, 0x05);
  dos_writeport8(COM1 + 3, 0x83);
  dos_writeport8(COM1, 6);
  dos_writeport8(COM1 + 1, 0);
  EXPECT_EQ(6, dos_readport8(COM1));
  EXPECT_EQ(0, dos_readport8(COM1 + 1));
  dos_writeport8(COM1 + 3, 0x03);
  EXPECT_EQ(0x03, dos_readport8(COM1 + 3));
  // The enables written at the start are still 5, so the zero stored while the latch was open went
  // to the divisor.
  EXPECT_EQ(0x05, dos_readport8(COM1 + 1));
  dos_writeport8(COM1 + 7, 0x5A);
  EXPECT_EQ(0x5A, dos_readport8(COM1 + 7));
  dos_writeport8(COM1 + 1, 0);
}

TEST_F(Uart, FifoShowsInTheIdentification) {
  Plat_OverrideSetting("COM3_UART", "8250");
  struct row {
    uint16_t base;
    bool fifo;
  } rows[] = {{COM1, true}, {COM3, false}};
  for (const row &c : rows) {
    dos_writeport8(c.base + 2, 1);
    uint8_t iir = dos_readport8(c.base + 2);
    // A working FIFO sets the top two bits, C0h = 192, hence the comparison with 191. The low bits
    // read 1 when no interrupt is pending.
    EXPECT_EQ(c.fifo, iir > 191) << std::hex << c.base;
    EXPECT_EQ(1, iir & 7);
    dos_writeport8(c.base + 2, 0);
  }
}

TEST_F(Uart, NullModemCarriesBytesAndSignals) {
  Program(COM1, 2, 3);
  Program(COM2, 2, 3);
  // Each side sees the other's DTR and RTS as DSR, carrier and CTS.
  EXPECT_EQ(0xB0, dos_readport8(COM2 + 6) & 0xF0);
  dos_writeport8(COM1 + 4, 0x08);
  EXPECT_EQ(0x00, dos_readport8(COM2 + 6) & 0xF0);
  dos_writeport8(COM1 + 4, 0x0B);
  // The low half records changes since the last read: CTS 1, DSR 2 and carrier 8 make 0Bh. Reading
  // clears them, so the next read gives B0h.
  EXPECT_EQ(0xBB, dos_readport8(COM2 + 6));  // CTS, DSR and carrier changed
  EXPECT_EQ(0xB0, dos_readport8(COM2 + 6));

  dos_hookint(0x0B, Com2Handler);
  // COM2 uses IRQ 3, which is mask bit 08h and interrupt 0Bh. The handler is hooked before the
  // line is unmasked.
  dos_writeport8(0x21, mask & ~0x08);
  dos_writeport8(COM2 + 1, 0x01);
  dos_writeport8(COM1, 'A');
  EXPECT_EQ(1, com2_irqs);
  EXPECT_EQ(0xC0, com2_irq.iir & 0xC0);
  // Three bits are compared, so both received data (04h) and a FIFO timeout (0Ch) pass.
  EXPECT_EQ(4, com2_irq.iir & 7);
  EXPECT_EQ(1, com2_irq.lsr & 1);
  EXPECT_EQ((std::vector<uint8_t>{'A'}), com2_irq.bytes);
  EXPECT_EQ(0x60, dos_readport8(COM1 + 5) & 0x60);
  EXPECT_EQ(0xC1, dos_readport8(COM2 + 2));

  // With interrupts off, bytes past the receiver's FIFO wait in the
  // sender's and follow as it is read.
  dos_irq_off();
  // Sends 'a' to 'p', then 'a' to 'd': 16 bytes fill the receiver and 4 stay behind, so COM1 does
  // not report its transmitter empty.
  for (int i = 0; i < 20; i++) dos_writeport8(COM1, uint8_t('a' + (i < 16 ? i : i - 16)));
  EXPECT_EQ(0, dos_readport8(COM1 + 5) & 0x20);
  dos_irq_on();
  // One interrupt delivers all 20, because the handler's loop makes room and the held bytes move
  // up while it is still reading.
  EXPECT_EQ(2, com2_irqs);
  std::vector<uint8_t> want{'A'};
  for (int i = 0; i < 20; i++) want.push_back(uint8_t('a' + (i < 16 ? i : i - 16)));
  EXPECT_EQ(want, com2_irq.bytes);
  EXPECT_EQ(0, com2_irq.lsr & 0x1E);

  // Ends programmed for different speeds garble the line.
  dos_writeport8(COM2 + 1, 0);
  Program(COM2, 6, 3);
  dos_writeport8(COM1, 'x');
  // Bit 0 is data ready and bit 3 a framing error.
  EXPECT_EQ(0x09, dos_readport8(COM2 + 5) & 0x09);
  dos_readport8(COM2);
}

TEST_F(Uart, TransmitterEmptyInterruptAndUnconnectedLine) {
  Plat_OverrideSetting("COM1", nullptr);
  Program(COM1, 2, 3);
  EXPECT_EQ(0x00, dos_readport8(COM1 + 6) & 0xF0);
  dos_writeport8(COM1 + 1, 0x02);
  // Enabling this interrupt while the transmitter is already empty makes it pending at once.
  EXPECT_EQ(0xC2, dos_readport8(COM1 + 2));
  EXPECT_EQ(0xC1, dos_readport8(COM1 + 2));  // reading it was the acknowledgement
  dos_writeport8(COM1, 'z');                  // goes nowhere
  EXPECT_EQ(0xC2, dos_readport8(COM1 + 2));
  EXPECT_EQ(0x60, dos_readport8(COM1 + 5));
  dos_writeport8(COM1 + 1, 0);
}

TEST_F(Uart, TcpLineCarriesBytesBothWays) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  ASSERT_EQ(0, bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a));
  // Listening must come before COM4 is programmed: the connection is made from this same thread
  // and waits in the backlog until accept takes it.
  ASSERT_EQ(0, listen(listener, 1));
  getsockname(listener, reinterpret_cast<sockaddr *>(&a), &n);
  std::string where = "tcp:127.0.0.1:" + std::to_string(ntohs(a.sin_port));
  Plat_OverrideSetting("COM4", where.c_str());
  const uint16_t COM4 = 0x2E8;
  Program(COM4, 2, 3);
  int far = accept(listener, nullptr, nullptr);
  ASSERT_GE(far, 0);
  EXPECT_EQ(0xB0, dos_readport8(COM4 + 6) & 0xF0);  // carrier while connected

  dos_writeport8(COM4, 'Q');
  char c = 0;
  ASSERT_EQ(1, recv(far, &c, 1, 0));
  EXPECT_EQ('Q', c);

  ASSERT_EQ(1, send(far, "R", 1, 0));
  for (int i = 0; i < 100 && !(dos_readport8(COM4 + 5) & 1); i++) {
    usleep(1000);
    pc_ticks();  // time passes: the line is looked at
  }
  EXPECT_EQ(1, dos_readport8(COM4 + 5) & 1);
  EXPECT_EQ('R', dos_readport8(COM4));

  close(far);
  // Starts with carrier set so that the loop runs. It stops at the first read without carrier, and
  // that read alone still has the change bit 08h, so the value is kept rather than read again.
  uint8_t msr = 0x80;
  for (int i = 0; i < 100 && (msr & 0x80); i++) {
    usleep(1000);
    pc_ticks();
    msr = dos_readport8(COM4 + 6);
  }
  EXPECT_EQ(0x08, msr & 0x88);  // carrier lost
  close(listener);
  Plat_OverrideSetting("COM4", nullptr);
}
