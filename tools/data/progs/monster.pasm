// monster_walker: a stepping monster that walks toward the nearest player
// in steps of 8 units, ten steps a second, and stops when it reaches it.

const float FLAG_MONSTER = 32
const float WALKER_STEP = 8
const float WALKER_THINK = 0.1

function monster_walker()
  local pointer p
  local float t
  STORE_S "progs/walker.mdl", parm0
  CALL1 precache_model
  ADDRESS self, classname, p
  STOREP_S "monster_walker", p
  ADDRESS self, solid_type, p
  STOREP_F SOLID_SLIDINGBOX, p
  ADDRESS self, move_type, p
  STOREP_F MOVETYPE_STEPPER, p
  ADDRESS self, flags, p
  STOREP_F FLAG_MONSTER, p
  ADDRESS self, yaw_speed, p
  STOREP_F 20, p
  ADDRESS self, health, p
  STOREP_F 50, p
  STORE_ENT self, parm0
  STORE_S "progs/walker.mdl", parm1
  CALL2 assign_model
  STORE_ENT self, parm0
  STORE_V '-16 -16 -24', parm1
  STORE_V '16 16 32', parm2
  CALL3 assign_size
  // Settles onto the floor; then the flags say it stands.
  CALL0 drop_to_ground
  ADDRESS self, next_think, p
  ADD_F time, WALKER_THINK, t
  STOREP_F t, p
  ADDRESS self, think_fn, p
  STOREP_FNC walker_think, p
end

// Chases the first player; without one it waits.
function walker_think()
  local entity target
  local float t
  local pointer p
  ADD_F time, WALKER_THINK, t
  ADDRESS self, next_think, p
  STOREP_F t, p

  STORE_ENT world, parm0
  STORE_FLD classname, parm1
  STORE_S "player", parm2
  CALL3 find
  STORE_ENT return_value, target
  NOT_ENT target, t
  IF t, done
  ADDRESS self, enemy, p
  STOREP_ENT target, p
  ADDRESS self, goal_entity, p
  STOREP_ENT target, p
  STORE_F WALKER_STEP, parm0
  CALL1 move_to_goal
done:
end
