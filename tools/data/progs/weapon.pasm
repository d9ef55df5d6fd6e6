// The player's weapon: the attack button fires an orb, a projectile that
// flies straight from the weapon and explodes where it hits.  The explosion
// is a temporary entity sent to every client and the explosion sprite,
// shown where it hit for its six frames.

const float ORB_SPEED = 600
const float ORB_REFIRE = 0.5
const float ORB_LIFE = 5
const float EXPLOSION_FRAMES = 6
const float EXPLOSION_STEP = 0.1
const float MSG_BROADCAST = 0
const float SVC_TEMP_ENTITY = 23
const float TE_EXPLOSION = 3

// The time the player may fire again.
field float attack_finished

function player_post_think()
  local float f
  INDIRECT_F self, button_attack, f
  IFNOT f, done
  INDIRECT_F self, attack_finished, f
  LT time, f, f
  IF f, done
  CALL0 fire_orb
done:
end

// Launches an orb along the view from just in front of the weapon.
function fire_orb()
  local entity orb
  local vector dir
  local vector v
  local float t
  local pointer p
  ADD_F time, ORB_REFIRE, t
  ADDRESS self, attack_finished, p
  STOREP_F t, p
  INDIRECT_V self, view_angle, parm0
  CALL1 view_vectors
  STORE_V vec_forward, dir

  CALL0 new_entity
  STORE_ENT return_value, orb
  ADDRESS orb, classname, p
  STOREP_S "orb", p
  ADDRESS orb, owner, p
  STOREP_ENT self, p
  ADDRESS orb, move_type, p
  STOREP_F MOVETYPE_PROJECTILE, p
  ADDRESS orb, solid_type, p
  STOREP_F SOLID_BOX, p
  MUL_VF dir, ORB_SPEED, v
  ADDRESS orb, velocity, p
  STOREP_V v, p
  STORE_V dir, parm0
  CALL1 angles_of_vector
  ADDRESS orb, angles, p
  STOREP_V return_value, p
  ADDRESS orb, touch_fn, p
  STOREP_FNC orb_touch, p
  // One that hits nothing goes after a while.
  ADD_F time, ORB_LIFE, t
  ADDRESS orb, next_think, p
  STOREP_F t, p
  ADDRESS orb, think_fn, p
  STOREP_FNC remove_self, p

  STORE_ENT orb, parm0
  STORE_S "progs/orb.mdl", parm1
  CALL2 assign_model
  STORE_ENT orb, parm0
  STORE_V '0 0 0', parm1
  STORE_V '0 0 0', parm2
  CALL3 assign_size
  INDIRECT_V self, origin, v
  ADD_V v, '0 0 16', v
  MUL_VF dir, 8, dir
  ADD_V v, dir, v
  STORE_ENT orb, parm0
  STORE_V v, parm1
  CALL2 place_entity
end

// The orb hit something other than its owner: the explosion, a little back
// along its flight so that the sprite stands clear of the wall.
function orb_touch()
  local entity e
  local vector v
  local vector back
  local float f
  local pointer p
  INDIRECT_ENT self, owner, e
  EQ_E other, e, f
  IF f, done

  INDIRECT_V self, velocity, parm0
  CALL1 unit_vector
  MUL_VF return_value, 8, back
  INDIRECT_V self, origin, v
  SUB_V v, back, v

  STORE_F MSG_BROADCAST, parm0
  STORE_F SVC_TEMP_ENTITY, parm1
  CALL2 put_byte
  STORE_F MSG_BROADCAST, parm0
  STORE_F TE_EXPLOSION, parm1
  CALL2 put_byte
  STORE_F MSG_BROADCAST, parm0
  STORE_F v_x, parm1
  CALL2 put_coord
  STORE_F MSG_BROADCAST, parm0
  STORE_F v_y, parm1
  CALL2 put_coord
  STORE_F MSG_BROADCAST, parm0
  STORE_F v_z, parm1
  CALL2 put_coord

  // The orb becomes the explosion sprite, still and untouchable.
  ADDRESS self, classname, p
  STOREP_S "explosion", p
  ADDRESS self, move_type, p
  STOREP_F MOVETYPE_STILL, p
  ADDRESS self, solid_type, p
  STOREP_F SOLID_NONE, p
  ADDRESS self, velocity, p
  STOREP_V '0 0 0', p
  STORE_ENT self, parm0
  STORE_S "progs/s_explod.spr", parm1
  CALL2 assign_model
  STORE_ENT self, parm0
  STORE_V v, parm1
  CALL2 place_entity
  ADDRESS self, frame, p
  STOREP_F 0, p
  ADD_F time, EXPLOSION_STEP, f
  ADDRESS self, next_think, p
  STOREP_F f, p
  ADDRESS self, think_fn, p
  STOREP_FNC explosion_step, p
done:
end

// The next frame of the explosion sprite, or its end after the last.
function explosion_step()
  local float f
  local float last
  local pointer p
  INDIRECT_F self, frame, f
  ADD_F f, 1, f
  GE f, EXPLOSION_FRAMES, last
  IF last, gone
  ADDRESS self, frame, p
  STOREP_F f, p
  ADD_F time, EXPLOSION_STEP, f
  ADDRESS self, next_think, p
  STOREP_F f, p
  RETURN
gone:
  CALL0 remove_self
end
