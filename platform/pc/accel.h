// A 3D accelerator's picture on the monitor.  While the GL library module
// shows frames the monitor shows the accelerator's output instead of the
// VGA (the card's pass-through switches over); once released, the VGA's
// picture is shown again.
#pragma once

#include <cstddef>
#include <cstdint>

// Shows a frame of width x height RGBA pixels, rows from the bottom up
// (the GL order), and switches the monitor to the accelerator.
void pc_accel_show(int width, int height, const uint8_t *rgba);
// The monitor goes back to the VGA.
void pc_accel_release();
// Whether the accelerator holds the monitor.
bool pc_accel_active();
