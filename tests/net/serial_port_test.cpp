// The serial ports: the com1 command and the saved settings, enabling
// against the UART, the rings and status, and the modem dialogue against
// a scripted modem on the far end of COM1.
#include <thread>

#include "client/menu.h"
#include "core/dos.h"
#include "core/keys.h"
#include "net/serial_env.h"
#include "platform/dos/dpmi.h"
#include "platform/dos/runtime.h"

namespace {
// Queues the command text and drains the buffer, so the commands have finished before the capture
// is read. The captured text carries no trailing newline, which is why some checks below add one
// to both sides.
std::string Printed(const char *command) {
  ConsoleCapture console;
  Cbuf_AddText(command);
  Cbuf_Drain();
  return console.Text();
}
}  // namespace

TEST_F(SerialTest, Com1SettingsAndRefusedValues) {
  std::string shown = Printed("com1 modem\ncom1\n");
  // Each setting is looked up separately, so neither the order of the lines nor extra output
  // matters; a miss prints the whole listing.
  for (const char *line :
       {"Settings for COM1", "enabled:   false", "uart:      auto", "port:      3f8",
        "irq:       4", "baud:      57600", "CTS:       ignored", "DSR:       ignored",
        "CD:        ignored", "type:      Modem", "clear:     ATZ", "shutdown:  AT H"})
    EXPECT_NE(std::string::npos, shown.find(line)) << line << "\n" << shown;

  // The rows build on each other: the third one sets 19200, and the three refused rates after it
  // must leave that value standing. A refused IRQ likewise leaves 4.
  struct row {
    const char *command, *printed, *shown;
  } rows[] = {
      {"com1 +cts\n", "", "CTS:       honored"},
      {"com1 -cts\n", "", "CTS:       ignored"},
      {"com1 baud 19200\n", "", "baud:      19200"},
      {"com1 baud 0\n", "Invalid baud rate specified", "baud:      19200"},
      {"com1 baud 300\n", "Invalid baud rate specified", "baud:      19200"},
      {"com1 baud 200000\n", "Invalid baud rate specified", "baud:      19200"},
      {"com1 irq 9\n", "Invalid IRQ specified", "irq:       4"},
      {"com1 irq 1\n", "Invalid IRQ specified", "irq:       4"},
      {"com1 direct\n", "", "type:      Direct connect"},
      {"com1 modem clear ATQ0V1E1X4L0M1S0=0&C1&D2 shutdown ATH0Z&F&W&Y\n", "",
       "clear:     ATQ0V1E1X4L0M1"},
  };
  for (const row &r : rows) {
    EXPECT_EQ(r.printed, Printed(r.command)) << r.command;
    // A substring match is enough, so the last row checks just the first 14 characters of the
    // clear string, whatever follows them.
    EXPECT_NE(std::string::npos, Printed("com1\n").find(r.shown)) << r.command;
  }
  // The saved settings follow the port, and come back through the set
  // operations with the same checks.
  EXPECT_STREQ("19200", Cvar_Lookup("_config_com_baud")->text);
  // The last row of the table went back from direct to modem, hence 1.
  EXPECT_STREQ("1", Cvar_Lookup("_config_com_modem")->text);
  // 28800 is accepted but reads back as 38400. These values are also the ones that the refused
  // call below must leave in place.
  Com_SetPortSettings(0, 0x2F8, 3, 28800, 1);
  int base, irq, baud, modem;
  Com_GetPortSettings(0, &base, &irq, &baud, &modem);
  EXPECT_EQ(0x2F8, base);
  EXPECT_EQ(38400, baud);
  EXPECT_STREQ("0x2f8", Cvar_Lookup("_config_com_port")->text);
  EXPECT_EQ("Invalid IRQ specified\nInvalid baud rate specified\n",
            [] {
              // The lambda gives the capture a scope of its own. One call reports both IRQ 12 and
              // rate 0, so the first refusal does not stop the rate from being checked.
              ConsoleCapture c;
              Com_SetPortSettings(0, 0x3F8, 12, 0, 0);
              return c.Text() + "\n";
            }());
  Com_GetPortSettings(0, &base, &irq, &baud, &modem);
  EXPECT_EQ(3, irq);
  EXPECT_EQ(38400, baud);

  // Forty characters are more than any of the three strings can hold; they must be cut to 15, 31
  // and 15 characters with the terminator still inside each buffer.
  std::string too_long(40, 'X');
  Com_SetModemSettings(0, "P", too_long.c_str(), too_long.c_str(), too_long.c_str());
  char dial = 0, clear[COM_CLEAR_SIZE], startup[COM_STARTUP_SIZE], shutdown[COM_SHUTDOWN_SIZE];
  Com_GetModemSettings(0, &dial, clear, startup, shutdown);
  EXPECT_EQ('P', dial);
  EXPECT_EQ(15u, std::strlen(clear));
  EXPECT_EQ(31u, std::strlen(startup));
  EXPECT_EQ(15u, std::strlen(shutdown));
}

TEST_F(SerialTest, EnableProgramsTheUartAndDisableRestoresTheVector) {
  // IRQ 4 arrives on vector 8 + 4 = 0Ch. The vector and the interrupt mask are read before
  // enabling, because the expected writes and the later restore checks are derived from them.
  pm_vector before;
  dpmi_get_pm_vector(0x0C, &before);
  uint8_t mask = dos_readport8(0x21);
  Run("com1 direct baud 19200\n");
  // The settings are made first and the trace cleared after them, so that the trace holds what
  // enabling itself does.
  pc_clear_port_trace();
  Run("com1 enable\n");
  ASSERT_TRUE(peer.Accept());
  std::vector<std::pair<uint16_t, uint8_t>> writes;
  for (const port_access &a : pc_port_trace())
    if (a.write) writes.push_back({a.port, uint8_t(a.value)});
  // Clearing bit 4 of the mask lets IRQ 4 through, and C2h makes IRQ 2 the lowest priority, which
  // puts IRQ 3 and then 4 on top. 83h opens the divisor latch for 115200 / 19200 = 6, and 03h
  // closes it again with 8 data bits, so the next write to 3F9h reaches the interrupt enables and
  // not the divisor.
  std::vector<std::pair<uint16_t, uint8_t>> want = {
      {0x3F9, 0},    {0x3FA, 1},    {0x3FA, 0x87},
      {0x21, uint8_t(mask & ~0x10)}, {0x20, 0xC2},  {0x3FB, 0x83}, {0x3F8, 6},
      {0x3F9, 0},    {0x3FB, 0x03}, {0x3FC, 0x0B}, {0x3F9, 0x0F}};
  // The handler may run between them (the transmitter-empty interrupt).
  size_t at = 0;
  // Matches a subsequence: the position moves on only when the next wanted write turns up, and
  // other writes are skipped. It reaches the full count only if all of them occurred in this
  // order.
  for (const auto &w : writes)
    if (at < want.size() && w == want[at]) at++;
  EXPECT_EQ(want.size(), at);
  EXPECT_NE(before.handler, pc_vector_handler(0x0C));
  EXPECT_TRUE(Printed("com1\n").find("uart:      16550") != std::string::npos);
  EXPECT_EQ("COM port must be disabled to change baud\n", Printed("com1 baud 9600\n") + "\n");

  Run("com1 disable\n");
  EXPECT_EQ(before.handler, pc_vector_handler(0x0C));
  EXPECT_EQ(0x10, dos_readport8(0x21) & 0x10);
  // Disabling leaves IRQ 4 masked, so the mask read at the start is put back by hand.
  dos_writeport8(0x21, mask);

  // No UART at the base: enabling returns; a failed wrapper leaves the
  // port disabled.
  Run("com1 port 0x100 enable\n");
  Run("com1 disable port 0x3f8\n");
  // Armed directly before the enable, so that the failure falls on the callback this enable asks
  // for. The vector must then still be the old one.
  rt_fail_next_wrapper();
  EXPECT_EQ("serial: protected mode callback allocation failed\n", Printed("com1 enable\n") + "\n");
  EXPECT_FALSE(Com_IsEnabled(0));
  EXPECT_EQ(before.handler, pc_vector_handler(0x0C));
}

TEST_F(SerialTest, TheInputRingOverrunsInsteadOfOverwriting) {
  // With COM1 looped to COM2, the test plays the far end by writing COM2's registers itself.
  Plat_OverrideSetting("COM1", "loop:COM2");
  Run("com1 direct enable\n");
  const uint16_t COM2 = 0x2F8;
  // COM2 is programmed by hand to divisor 2, which is 115200 / 2 = 57600 baud, with DTR, RTS and
  // OUT2 raised by 0Bh.
  dos_writeport8(COM2 + 3, 0x83);
  dos_writeport8(COM2, 2);
  dos_writeport8(COM2 + 1, 0);
  dos_writeport8(COM2 + 3, 0x03);
  dos_writeport8(COM2 + 4, 0x0B);
  Cvar_Assign("developer", "8");
  // 8191 bytes are the most the ring accepts, so the status is still good here and one further
  // byte overruns it.
  for (int i = 0; i < 8191; i++) dos_writeport8(COM2, uint8_t(i));
  EXPECT_EQ(0, Com_CheckStatus(0));
  dos_writeport8(COM2, 0xFF);
  ConsoleCapture console;
  EXPECT_EQ(-1, Com_CheckStatus(0));
  EXPECT_EQ("Serial overrun error", console.Text());
  // The last byte kept is 8190 & FFh = FEh. The FFh sent after it would continue the pattern, so
  // the -3 that follows shows it was dropped and not stored.
  for (int i = 0; i < 8191; i++) ASSERT_EQ(i & 0xFF, Com_ReadByte(0)) << i;
  EXPECT_EQ(-3, Com_ReadByte(0));

  // Only an honoured signal is reported when it drops.
  dos_writeport8(COM2 + 4, 0x0A);  // DTR off: the far DSR and carrier drop
  EXPECT_EQ(0, Com_CheckStatus(0));
  // DTR goes up again before the carrier is honoured, so that the next write is a fresh drop.
  dos_writeport8(COM2 + 4, 0x0B);
  Run("com1 +cd\n");
  ConsoleCapture lost;
  dos_writeport8(COM2 + 4, 0x0A);
  EXPECT_EQ(-2, Com_CheckStatus(0));
  EXPECT_EQ("Serial lost Carrier", lost.Text());
  dos_writeport8(COM2 + 4, 0);
}

TEST_F(SerialTest, AnsweringTurnsRingIntoAnAnswer) {
  Run("com1 modem clear \"\"\n");
  Run("com1 enable\n");
  ASSERT_TRUE(peer.Accept());
  EXPECT_EQ(0, Com_CheckForPeer(0));
  // RING alone does not make a peer: the check sends ATA and still returns 0, and returns 1 only
  // once CONNECT has come in.
  peer.Send(std::string("\r\nRING\r\n"));
  peer.Take();
  EXPECT_EQ(0, Com_CheckForPeer(0));
  EXPECT_EQ("ATA\r", peer.TakeText());
  peer.Send(std::string("\r\nCONNECT 57600\r\n"));
  peer.Take();
  ConsoleCapture console;
  EXPECT_EQ(1, Com_CheckForPeer(0));
  EXPECT_NE(std::string::npos, console.Text().find("Modem Connect"));
  EXPECT_TRUE(Modem_IsConnected(0));

  // The hang-up steps, 1.5 s apart on the scheduler; a second request
  // meanwhile changes nothing.
  Plat_OverrideSetting("CLOCK_STEP", "0");
  ConsoleCapture hangup;
  Modem_Hangup(0);
  EXPECT_EQ("Hanging up modem...", hangup.Text());
  // Bit 0 of the modem control register is DTR. It drops at once, before any scheduled step, and
  // is up again at the end.
  EXPECT_EQ(0, dos_readport8(0x3FC) & 1);
  Modem_Hangup(0);
  std::string wire;
  double start = Sys_Seconds();
  std::vector<std::pair<double, std::string>> seen;
  // Five seconds reach well past the last step at 3.0, so a repeated or stray command would show
  // as a third entry. Steps of 0.25 land exactly on 1.5 and 3.0.
  while (Sys_Seconds() - start < 5.0) {
    Advance(0.25);
    NET_RunScheduled();
    std::string got = peer.TakeText(0);
    if (!got.empty()) seen.push_back({Sys_Seconds() - start, got});
  }
  ASSERT_EQ(2u, seen.size());
  EXPECT_EQ("+++\r", seen[0].second);
  EXPECT_NEAR(1.5, seen[0].first, 1e-9);  // a difference of clock readings
  EXPECT_EQ("AT H\r", seen[1].second);
  EXPECT_NEAR(3.0, seen[1].first, 1e-9);
  EXPECT_EQ(1, dos_readport8(0x3FC) & 1);
  EXPECT_NE(std::string::npos, hangup.Text().find("Hangup complete"));
  EXPECT_EQ(1u, [&] {
    std::string t = hangup.Text();
    size_t n = 0;
    // Moving one character past each hit lets the search find the next one; a second hang-up
    // message would make the count 2.
    for (size_t at = 0; (at = t.find("Hanging up", at)) != std::string::npos; at++) n++;
    return n;
  }());
  EXPECT_FALSE(Modem_IsConnected(0));
}

// The dialogue blocks while it waits, so the scripted modem answers from a
// thread of its own, on the host's clock.
class ModemDialTest : public SerialTest {
  bool HandClock() const override { return false; }

 protected:
  // Reads a command line up to its carriage return.
  std::string Command() const {
    std::string line;
    char c;
    // Reading byte by byte leaves whatever follows the carriage return in the socket for the next
    // call. A closed or failed socket ends the loop with the part read so far.
    while (recv(peer.fd, &c, 1, 0) == 1) {
      line += c;
      if (c == '\r') break;
    }
    return line;
  }
};

TEST_F(ModemDialTest, InitDialAndTheFailureLines) {
  Run("com1 modem\n");
  // The modem must be running before the enable, which waits for the reply to ATZ. The reply
  // starts with an echo of the command, which must not be taken for the answer.
  std::thread modem([&] {
    ASSERT_TRUE(peer.Accept());
    EXPECT_EQ("ATZ\r", Command());
    peer.Send(std::string("ATZ\r\r\nOK\r\n"));
  });
  Run("com1 enable\n");
  // Joined before the dialling starts, so that two threads do not read the same socket.
  modem.join();
  struct row {
    const char *answer;
    int result;
    const char *reason;
  } rows[] = {
      {"\r\nCONNECT 57600\r\n", 0, ""},
      {"\r\nBUSY\r\n", -1, "BUSY"},
      {"\r\nNO CARRIER\r\n", -1, "NO CARRIER"},
  };
  for (const row &r : rows) {
    std::string dialled;
    std::thread far([&] {
      dialled = Command();
      peer.Send(std::string(r.answer));
    });
    // Set afresh for each row, since a failed dial changes the reason and the key destination. The
    // connecting row must leave both as they are here.
    menu_return_on_error = 1;
    menu_return_screen = 13;
    menu_return_reason[0] = 0;
    key_dest = key_game;
    EXPECT_EQ(r.result, Com_Dial(0, "5551234")) << r.answer;
    // The join comes before dialled is compared, because the other thread writes it.
    far.join();
    EXPECT_EQ("AT DT 5551234\r", dialled);
    EXPECT_STREQ(r.reason, menu_return_reason);
    EXPECT_EQ(r.result ? key_menu : key_game, key_dest);
    if (r.result) {
      EXPECT_EQ(13, menu_screen);
    }
  }
  key_dest = key_game;
}

TEST_F(ModemDialTest, EscapeAbortsAndASilentModemFailsTheClear) {
  Run("com1 modem\n");
  ConsoleCapture console;
  Run("com1 enable\n");
  ASSERT_TRUE(peer.Accept());
  EXPECT_NE(std::string::npos, console.Text().find("No response - clear failed"));
  EXPECT_FALSE(Printed("com1\n").empty());

  // The key has to be queued beforehand, as the dial blocks this thread. The mask wraps the head
  // and relies on the ring size being a power of two.
  key_ring[key_ring_head] = 0x01;  // Escape, as the keyboard handler stores it
  key_ring_head = (key_ring_head + 1) & (KEY_RING_SIZE - 1);
  ConsoleCapture abort;
  double start = Sys_Seconds();
  menu_return_on_error = 0;
  EXPECT_EQ(-1, Com_Dial(0, "5551234"));
  // Escape does not return at once: the abort takes at least 5.75 s, after which DTR is up again.
  EXPECT_GE(Sys_Seconds() - start, 5.75);
  EXPECT_NE(std::string::npos, abort.Text().find("Aborting..."));
  EXPECT_EQ(1, dos_readport8(0x3FC) & 1);
}
