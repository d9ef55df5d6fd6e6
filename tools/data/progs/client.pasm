// Players: joining, spawning, leaving and the spawn parameters carried
// between levels.  In every function here self is the player's edict.

set player_pre_think_fn = player_pre_think
set player_post_think_fn = player_post_think
set client_kill_fn = client_kill
set client_connect_fn = client_connect
set put_client_in_server_fn = put_client_in_server
set client_disconnect_fn = client_disconnect
set set_new_parms_fn = set_new_parms
set set_change_parms_fn = set_change_parms

// spawn_parm1 carries the player's health.
function set_new_parms()
  STORE_F 100, spawn_parm1
end

function set_change_parms()
  local float health_now
  INDIRECT_F self, health, health_now
  STORE_F health_now, spawn_parm1
  GT health_now, 0, health_now
  IF health_now, done
  STORE_F 100, spawn_parm1
done:
end

function client_connect()
  INDIRECT_S self, net_name, parm0
  STORE_S " entered the game\n", parm1
  CALL2 broadcast_print
end

function client_disconnect()
  INDIRECT_S self, net_name, parm0
  STORE_S " left the game\n", parm1
  CALL2 broadcast_print
end

// The "kill" command: a suicide costs a frag and starts the player afresh.
function client_kill()
  local float frags_now
  local pointer p
  INDIRECT_F self, frags, frags_now
  SUB_F frags_now, 1, frags_now
  ADDRESS self, frags, p
  STOREP_F frags_now, p
  CALL0 set_new_parms
  CALL0 put_client_in_server
end

// Puts the player, a walking sliding box with the player model, at the
// map's player start.
function put_client_in_server()
  local entity spot
  local vector v
  local float f
  local float ok
  local pointer p

  STORE_ENT world, parm0
  STORE_FLD classname, parm1
  STORE_S "info_player_start", parm2
  CALL3 find
  STORE_ENT return_value, spot

  ADDRESS self, classname, p
  STOREP_S "player", p
  STORE_F spawn_parm1, f
  GT f, 0, ok
  IF ok, health_set
  STORE_F 100, f
health_set:
  ADDRESS self, health, p
  STOREP_F f, p
  ADDRESS self, take_damage, p
  STOREP_F DAMAGE_AIM, p
  ADDRESS self, solid_type, p
  STOREP_F SOLID_SLIDINGBOX, p
  ADDRESS self, move_type, p
  STOREP_F MOVETYPE_WALKER, p
  ADDRESS self, flags, p
  STOREP_F 0, p
  ADDRESS self, velocity, p
  STOREP_V '0 0 0', p
  ADDRESS self, view_offset, p
  STOREP_V '0 0 22', p
  ADDRESS self, next_think, p
  STOREP_F -1, p

  // Face the way the start faces; the client takes the angles once.
  INDIRECT_V spot, angles, v
  ADDRESS self, angles, p
  STOREP_V v, p
  ADDRESS self, fix_angle, p
  STOREP_F 1, p

  STORE_ENT self, parm0
  STORE_S "progs/player.mdl", parm1
  CALL2 assign_model
  // The weapon the view shows at the foot of the screen.
  ADDRESS self, weapon_model, p
  STOREP_S "progs/view_gun.mdl", p
  STORE_ENT self, parm0
  STORE_V '-16 -16 -24', parm1
  STORE_V '16 16 32', parm2
  CALL3 assign_size

  // A unit above the start, so that the box does not begin in the floor.
  INDIRECT_V spot, origin, v
  ADD_V v, '0 0 1', v
  STORE_ENT self, parm0
  STORE_V v, parm1
  CALL2 place_entity
end

function player_pre_think()
end

