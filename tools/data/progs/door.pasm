// func_door: a brush submodel that opens upward when a player touches it,
// waits, and closes again.  A door blocked while closing opens again.

const float STATE_BOTTOM = 0
const float STATE_UP = 1
const float STATE_TOP = 2
const float STATE_DOWN = 3

function func_door()
  local float f
  local vector v
  local pointer p

  ADDRESS self, solid_type, p
  STOREP_F SOLID_BSP, p
  ADDRESS self, move_type, p
  STOREP_F MOVETYPE_PUSH, p
  // The model sets the box from the submodel's bounds.
  STORE_ENT self, parm0
  INDIRECT_S self, model, parm1
  CALL2 assign_model
  STORE_ENT self, parm0
  INDIRECT_V self, origin, parm1
  CALL2 place_entity

  INDIRECT_F self, speed, f
  IF f, have_speed
  ADDRESS self, speed, p
  STOREP_F 100, p
have_speed:
  INDIRECT_F self, wait, f
  IF f, have_wait
  ADDRESS self, wait, p
  STOREP_F 3, p
have_wait:
  INDIRECT_F self, lip, f
  IF f, have_lip
  ADDRESS self, lip, p
  STOREP_F 8, p
have_lip:

  // Closed at the origin; open raised by its height less the lip.
  INDIRECT_V self, origin, v
  ADDRESS self, pos1, p
  STOREP_V v, p
  INDIRECT_F self, size_z, f
  ADD_F v_z, f, v_z
  INDIRECT_F self, lip, f
  SUB_F v_z, f, v_z
  ADDRESS self, pos2, p
  STOREP_V v, p

  ADDRESS self, state, p
  STOREP_F STATE_BOTTOM, p
  ADDRESS self, touch_fn, p
  STOREP_FNC door_touch, p
  ADDRESS self, blocked_fn, p
  STOREP_FNC door_blocked, p
end

// Starts self moving to dest at its speed; arrive runs when it gets there.
// A pusher thinks on its own clock (local_time).
function door_move(vector dest, function arrive)
  local vector delta
  local float t
  local float f
  local pointer p

  INDIRECT_V self, origin, delta
  SUB_V dest, delta, delta
  STORE_V delta, parm0
  CALL1 vector_length
  INDIRECT_F self, speed, f
  DIV return_value_x, f, t
  // At least a tenth of a second, so that the think falls after the move.
  LT t, 0.1, f
  IFNOT f, long_enough
  STORE_F 0.1, t
long_enough:
  DIV 1, t, f
  MUL_VF delta, f, delta
  ADDRESS self, velocity, p
  STOREP_V delta, p
  INDIRECT_F self, local_time, f
  ADD_F f, t, f
  ADDRESS self, next_think, p
  STOREP_F f, p
  ADDRESS self, think_fn, p
  STOREP_FNC arrive, p
end

// Stops self exactly at dest.
function door_stop(vector dest, float new_state)
  local pointer p
  ADDRESS self, velocity, p
  STOREP_V '0 0 0', p
  ADDRESS self, state, p
  STOREP_F new_state, p
  STORE_ENT self, parm0
  STORE_V dest, parm1
  CALL2 place_entity
  STORE_ENT self, parm0
  STORE_F 2, parm1
  STORE_S "doors/stop.wav", parm2
  STORE_F 1, parm3
  STORE_F 1, parm4
  CALL5 emit_sound
end

function door_go_up()
  local pointer p
  ADDRESS self, state, p
  STOREP_F STATE_UP, p
  STORE_ENT self, parm0
  STORE_F 2, parm1
  STORE_S "doors/move.wav", parm2
  STORE_F 1, parm3
  STORE_F 1, parm4
  CALL5 emit_sound
  INDIRECT_V self, pos2, parm0
  STORE_FNC door_hit_top, parm1
  CALL2 door_move
end

function door_hit_top()
  local float f
  local float w
  local pointer p
  INDIRECT_V self, pos2, parm0
  STORE_F STATE_TOP, parm1
  CALL2 door_stop
  INDIRECT_F self, local_time, f
  INDIRECT_F self, wait, w
  ADD_F f, w, f
  ADDRESS self, next_think, p
  STOREP_F f, p
  ADDRESS self, think_fn, p
  STOREP_FNC door_go_down, p
end

function door_go_down()
  local pointer p
  ADDRESS self, state, p
  STOREP_F STATE_DOWN, p
  STORE_ENT self, parm0
  STORE_F 2, parm1
  STORE_S "doors/move.wav", parm2
  STORE_F 1, parm3
  STORE_F 1, parm4
  CALL5 emit_sound
  INDIRECT_V self, pos1, parm0
  STORE_FNC door_hit_bottom, parm1
  CALL2 door_move
end

function door_hit_bottom()
  INDIRECT_V self, pos1, parm0
  STORE_F STATE_BOTTOM, parm1
  CALL2 door_stop
end

// A player touching a closed door opens it.
function door_touch()
  local string s
  local float f
  INDIRECT_S other, classname, s
  EQ_S s, "player", f
  IFNOT f, done
  INDIRECT_F self, state, f
  EQ_F f, STATE_BOTTOM, f
  IFNOT f, done
  CALL0 door_go_up
done:
end

function door_blocked()
  local float f
  INDIRECT_F self, state, f
  EQ_F f, STATE_DOWN, f
  IFNOT f, done
  CALL0 door_go_up
done:
end
