// trigger_message: an invisible box (its mins and maxs keys) that shows its
// message to the first player who walks into it, then goes away.

function trigger_message()
  local vector lo
  local vector hi
  local pointer p
  ADDRESS self, solid_type, p
  STOREP_F SOLID_TOUCHONLY, p
  ADDRESS self, move_type, p
  STOREP_F MOVETYPE_STILL, p
  INDIRECT_V self, mins, lo
  INDIRECT_V self, maxs, hi
  STORE_ENT self, parm0
  STORE_V lo, parm1
  STORE_V hi, parm2
  CALL3 assign_size
  STORE_ENT self, parm0
  INDIRECT_V self, origin, parm1
  CALL2 place_entity
  ADDRESS self, touch_fn, p
  STOREP_FNC trigger_message_touch, p
end

function trigger_message_touch()
  local string s
  local float f
  local pointer p
  INDIRECT_S other, classname, s
  EQ_S s, "player", f
  IFNOT f, done
  STORE_ENT other, parm0
  INDIRECT_S self, message, parm1
  CALL2 client_center_print
  STORE_ENT other, parm0
  STORE_F 2, parm1
  STORE_S "misc/trigger1.wav", parm2
  STORE_F 1, parm3
  STORE_F 1, parm4
  CALL5 emit_sound
  // Once only: a trigger that is no longer touch-only is never touched,
  // and the edict goes at the next frame.
  ADDRESS self, solid_type, p
  STOREP_F SOLID_NONE, p
  ADDRESS self, next_think, p
  STOREP_F time, p
  ADDRESS self, think_fn, p
  STOREP_FNC remove_self, p
done:
end

function remove_self()
  STORE_ENT self, parm0
  CALL1 delete_entity
end
