// The world and the functions the server runs every frame.

set start_frame_fn = start_frame

// Spawn function of the world edict (the first entity of every map).  The
// map itself and its brush submodels ("*1", ...) are precached by the server
// before the entities spawn; the world precaches what the players need.
function worldspawn()
  STORE_S "progs/player.mdl", parm0
  CALL1 precache_model
  STORE_S "progs/view_gun.mdl", parm0
  CALL1 precache_model
  STORE_S "progs/orb.mdl", parm0
  CALL1 precache_model
  STORE_S "progs/s_explod.spr", parm0
  CALL1 precache_model
  // Every sound the program or the server's physics plays: the server
  // refuses sounds that are not precached.
  STORE_S "misc/h2ohit1.wav", parm0
  CALL1 precache_sound
  STORE_S "demon/dland2.wav", parm0
  CALL1 precache_sound
  STORE_S "doors/move.wav", parm0
  CALL1 precache_sound
  STORE_S "doors/stop.wav", parm0
  CALL1 precache_sound
  STORE_S "misc/trigger1.wav", parm0
  CALL1 precache_sound
  STORE_S "ambience/hum1.wav", parm0
  CALL1 precache_sound
  // Light style 0, the one every surface without a style uses: steady.
  STORE_F 0, parm0
  STORE_S "m", parm1
  CALL2 set_light_style
  // Style 1, the flickering light in the hall.
  STORE_F 1, parm0
  STORE_S "mmlmnmmpmmkmmnmmlqmm", parm1
  CALL2 set_light_style
end

function start_frame()
  RETURN
end
