// The stand-in's CD-ROM extension as tests see it: faults it can be told
// to show, and the device requests the program made.
#pragma once

#include <cstdint>
#include <vector>

struct cdrom_hooks {
  bool old_version = false;       // 150Ch leaves BX as it was (before 2.00)
  bool drive_list_fails = false;  // 150Dh returns with carry set
  uint8_t error_next = 0;         // error code the next device request gets
  int highest_track = 0;          // the disc reports this highest track (0: its own)
};
void cdrom_set_hooks(const cdrom_hooks &hooks);

// A device request: its command, the control code and the transfer block
// of an IOCTL (as the program wrote it for output, as answered for input).
struct cdrom_request {
  uint8_t command;
  uint8_t code;
  std::vector<uint8_t> block;
};
const std::vector<cdrom_request> &cdrom_requests();
void cdrom_clear_requests();
